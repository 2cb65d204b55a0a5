// The owner of a test precompiled header compiles the header and nothing else.
