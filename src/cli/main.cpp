#include <cstdio>
int main() { std::puts("cdvault-cli"); return 0; }
