set(TQ_SHARED_SOURCES
    src/shared/rights.cpp
)
