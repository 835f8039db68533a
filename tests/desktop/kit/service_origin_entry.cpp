// The application's entry for the test desktop: as the shipped one, but the vendor's service is wherever
// LK_TEST_SERVICE_ORIGIN points (a fake service on loopback). Built only with the tests, so the shipped program
// has no such override.
#include "app/startup.hpp"

#include <cstdlib>
#include <optional>
#include <string>

int main() {
    const char* origin = std::getenv("LK_TEST_SERVICE_ORIGIN");
    return larkspurnote::run(origin && *origin ? std::optional<std::string>(origin) : std::nullopt);
}
