/*
 * Hands control to run() and exits with its result.
 */
#include "app/startup.hpp"

int main() { return larkspurnote::run(); }
