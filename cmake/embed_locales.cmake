# Writes a C++ source holding the interface-text files as string literals, in the order given, so the back end
# carries byte-for-byte the same texts the pages load and reads no file for them at run time.
# Inputs: LOCALE_DIR (folder of <code>.json files), CODES (comma-separated codes), OUT (the source to write).
string(REPLACE "," ";" codes "${CODES}")
set(delimiter "lk_locale")
set(body "")
foreach(code IN LISTS codes)
  file(READ "${LOCALE_DIR}/${code}.json" text)
  string(FIND "${text}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${code}.json contains the literal delimiter )${delimiter}\"")
  endif()
  string(APPEND body "    {\"${code}\"sv, R\"${delimiter}(${text})${delimiter}\"sv},\n")
endforeach()
set(source "// Generated from frontend/public/locales by cmake/embed_locales.cmake; do not edit.
#include \"base/i18n.hpp\"

namespace larkspurnote {

using namespace std::string_view_literals;

namespace {
constexpr LocaleFile kLocaleFiles[] = {
${body}};
}  // namespace

std::span<const LocaleFile> locale_files() { return kLocaleFiles; }

}  // namespace larkspurnote
")
file(WRITE "${OUT}" "${source}")
