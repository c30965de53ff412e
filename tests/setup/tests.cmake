# The installer's plug-in: making the programs' folder and removing a tree,
# on folders of the test's own under the temp folder.
tq_gtest(setup_folders_test SOURCES tests/setup/folders_test.cpp LIBS tqsetupcore)
# The plug-in itself, loaded as makensis loads it.
add_dependencies(setup_folders_test tqsetup)
