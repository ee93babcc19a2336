// Makes the plug-in (its wave tables take seconds in an instrumented build)
// before libFuzzer starts timing inputs, so the per-input timeout measures the
// input alone.
#include "fuzz_plugin.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Plugin();
    return 0;
}
