#pragma once
// Two key pairs made with the real minisign, without passwords, and signatures made with them.
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace larkspurnote::testing {

class SigningKeys {
public:
    SigningKeys() {
        for (const char* name : {"a", "b"}) {
            run("minisign -G -W -q -p " + (dir_ / (std::string(name) + ".pub")).string() + " -s " +
                (dir_ / (std::string(name) + ".key")).string() + " >/dev/null");
        }
    }
    std::string public_key(const char* name) const { return read_bytes(dir_ / (std::string(name) + ".pub")); }
    // The signature file's text for `data`, prehashed unless `legacy`.
    std::string sign(std::string_view data, const char* key, bool legacy = false) const {
        write_bytes(dir_ / "data", data);
        const auto signature = dir_ / "data.minisig";
        std::filesystem::remove(signature);
        run(std::string("minisign -S -q ") + (legacy ? "-l " : "") + "-t 'release 2.0.0' -s " +
            (dir_ / (std::string(key) + ".key")).string() + " -x " + signature.string() + " -m " +
            (dir_ / "data").string() + " </dev/null");
        return read_bytes(signature);
    }

    // Made once for the whole run: minisign takes a while.
    static const SigningKeys& shared() {
        static const SigningKeys made;
        return made;
    }

private:
    static void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

    TempDir dir_;
};

}  // namespace larkspurnote::testing
