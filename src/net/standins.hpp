#pragma once
// Stand-ins for the service client's types until net/ has its client. Like every stand-in type they live in the
// namespace placeholder, so none is ever mistaken for the real type.
namespace larkspurnote::placeholder {

// What a client of the vendor's service reads the signed-in session's token from. The account implements it; the
// clients below the account (the usage tracker) take it instead of the account itself.
struct SessionTokenReader {};

}  // namespace larkspurnote::placeholder
