// Every Wine process runs elevated and Wine gives every file to the signed-in
// account, so no folder of the test prefix could ever show itself to be an
// administrator's. The tests count the account's own folders as such; the
// rest of the rule (nobody else may change the folder or its files) stays.
#include "frame/store/outside_code.h"
#include "frame/look/ui.h"

namespace {

bool TrustedWithTheAccount(HANDLE held) { return IsHeldPlaceTrusted(held, true); }

struct TrustTheAccount {
    TrustTheAccount() { g_IsPlaceTrustedWhenElevated = TrustedWithTheAccount; }
} g_TrustTheAccount;

}  // namespace
