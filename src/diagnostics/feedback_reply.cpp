/*
 * Reads the feedback service's JSON replies. Both public functions run the same envelope reader
 * and differ only in the function that turns the data object into their type. Unreadable JSON and
 * a non-zero service status both come back as a failure with a text.
 */
#include "diagnostics/feedback_reply.hpp"

#include "base/json_read.hpp"

#include <fmt/format.h>

#include <cstdint>

namespace larkspurnote {

namespace {

FeedbackUploadAddress read_upload_address(const JsonRecordReader& data) {
    return {data.text("upload_url"), data.text("private_storage_url")};
}

FeedbackReceipt read_receipt(const JsonRecordReader& data) { return {data.optional_text("feedback_id")}; }

template <typename Data>
Outcome<std::optional<Data>> read_envelope(std::string_view body, Data (*read_data)(const JsonRecordReader&)) {
    using Result = Outcome<std::optional<Data>>;
    std::int32_t status = 0;
    std::optional<std::string> message;
    std::optional<Data> data;
    try {
        const auto value = parse_strict_json(body);
        const JsonRecordReader envelope(value);
        status = envelope.integer<std::int32_t>("status");
        message = envelope.optional_text("message");
        // The data is read before the status is judged, so malformed data gives the decoding error
        // even when the service reports a failure.
        if (const auto record = envelope.optional_record("data")) data = read_data(*record);
    } catch (const JsonReadError& error) {
        return Result::failure(fmt::format("error decoding response body: {}", error.what()));
    }
    // Status 7 with the message "busy" gives "server status=7 msg=busy"; without a message the
    // text ends at "msg=".
    if (status != 0) return Result::failure(fmt::format("server status={} msg={}", status, message.value_or("")));
    return Result::success(std::move(data));
}

}  // namespace

Outcome<std::optional<FeedbackUploadAddress>> read_upload_address_reply(std::string_view body) {
    return read_envelope(body, read_upload_address);
}

Outcome<std::optional<FeedbackReceipt>> read_feedback_receipt_reply(std::string_view body) {
    return read_envelope(body, read_receipt);
}

}  // namespace larkspurnote
