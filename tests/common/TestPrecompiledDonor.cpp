// Builds the test programs' precompiled header (tests/common/TestPrecompiled.h)
// with the very options the test programs use; it is run by nothing.
int main()
{
    return 0;
}
