#pragma once
// Small thread helpers for the areas that start short-lived named threads and take the starter as a seam, so tests
// can see which thread a press or a blur would start.
#include <functional>
#include <string>

namespace larkspurnote {

// Runs a body on a short-lived named thread; false when the thread could not be started.
using ThreadStarter = std::function<bool(const std::string& name, std::function<void()> body)>;

// Creates a named thread that runs on its own; throws std::system_error when the system cannot start one.
using ThreadSpawner = std::function<void(const std::string& name, std::function<void()> body)>;

}  // namespace larkspurnote
