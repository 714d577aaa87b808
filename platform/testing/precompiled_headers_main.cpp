// Carries the test programs' precompiled headers, which every test program reuses: compiled
// once with the tests' own settings, never run.
int main() { return 0; }
