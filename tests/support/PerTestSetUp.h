#pragma once
// What every test main does before the tests run, shared so that a main of another kind (one that
// first makes an application object) runs exactly the same per-test set-up.

namespace mavrel::test {

// The program's locale rule (the user's locale, numbers in the C form), GoogleTest's own set-up
// and a private data folder for each test (ScopedDataHome).
void PrepareTestProcess(int* argc, char** argv);

} // namespace mavrel::test
