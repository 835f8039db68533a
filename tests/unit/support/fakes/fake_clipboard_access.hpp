#pragma once
// An in-memory clipboard that behaves like the system one: a write replaces everything offered before, a read of a
// kind that is not offered answers "content not available". A test can make the next operations fail.
#include "clipboard/access.hpp"

#include <mutex>
#include <utility>

namespace larkspurnote::testing {

class FakeClipboardAccess final : public ClipboardAccess {
public:
    ClipboardResult<std::string> read_text() override {
        std::lock_guard lock(mutex_);
        ++reads_;
        if (fail_with_) return *fail_with_;
        if (!content_.text) return ClipboardError{ClipboardError::Kind::ContentNotAvailable, "no text"};
        return *content_.text;
    }

    TextAndTargets read_text_and_targets() override {
        auto text = read_text();
        std::lock_guard lock(mutex_);
        if (fail_with_) return {std::move(text), std::nullopt};
        return {std::move(text), listed_targets_};
    }

    ClipboardResult<ClipboardImage> read_image() override {
        std::lock_guard lock(mutex_);
        ++reads_;
        if (fail_with_) return *fail_with_;
        if (!content_.image) return ClipboardError{ClipboardError::Kind::ContentNotAvailable, "no image"};
        return *content_.image;
    }

    std::optional<ClipboardError> write(ClipboardContent content) override {
        std::lock_guard lock(mutex_);
        if (fail_with_) return fail_with_;
        if (content.image) {
            if (auto error = check_image(*content.image)) return error;
        }
        content_ = std::move(content);
        ++writes_;
        return std::nullopt;
    }

    // Every operation fails with this error until cleared (std::nullopt).
    void fail_with(std::optional<ClipboardError> error) {
        std::lock_guard lock(mutex_);
        fail_with_ = std::move(error);
    }

    // The target list a text read brings along, as the system clipboard's does; none (the default) as when the
    // owner's list did not come.
    void list_targets(std::optional<std::vector<std::string>> names) {
        std::lock_guard lock(mutex_);
        listed_targets_ = std::move(names);
    }

    // Another application took the clipboard and offers this.
    void set_content(ClipboardContent content) {
        std::lock_guard lock(mutex_);
        content_ = std::move(content);
    }

    ClipboardContent content() const {
        std::lock_guard lock(mutex_);
        return content_;
    }

    int writes() const {
        std::lock_guard lock(mutex_);
        return writes_;
    }

    // Text and image reads so far.
    int reads() const {
        std::lock_guard lock(mutex_);
        return reads_;
    }

private:
    mutable std::mutex mutex_;
    ClipboardContent content_;
    std::optional<ClipboardError> fail_with_;
    std::optional<std::vector<std::string>> listed_targets_;
    int writes_ = 0;
    int reads_ = 0;
};

}  // namespace larkspurnote::testing
