#include "lib.hpp"

int main() { return larkspurnote::run(); }
