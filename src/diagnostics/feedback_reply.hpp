#pragma once
// The feedback service's reply envelope, {"status": 0, "message": ..., "data": {...}}, read from the body of a
// successful HTTP answer: the data when the service reports success (none when it sent none), else the text the
// page receives.
#include "base/status.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace larkspurnote {

// Where the archive goes, and the path the feedback record names it by.
struct FeedbackUploadAddress {
    std::string upload_url;
    std::string private_storage_url;
};

// The service's answer to a feedback record.
struct FeedbackReceipt {
    std::optional<std::string> feedback_id;
};

Outcome<std::optional<FeedbackUploadAddress>> read_upload_address_reply(std::string_view body);
Outcome<std::optional<FeedbackReceipt>> read_feedback_receipt_reply(std::string_view body);

}  // namespace larkspurnote
