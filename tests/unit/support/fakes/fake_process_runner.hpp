#pragma once
// A ProcessRunner that starts nothing: it records each call and answers what the test scripted.
#include "desktop/process.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <signal.h>
#include <utility>

namespace larkspurnote::testing {

// Above any id the system hands out, so a signal sent to it by id reaches nothing.
inline constexpr std::uint32_t kFakeChildId = 999'999'999;

// A started program as a script: the output it writes, then how it ends. The runner keeps it after the handle has
// gone, so a test can see what was done to it.
class FakeChild {
public:
    struct Script {
        std::string output;
        std::size_t block = 8192;            // at most this many bytes per read
        bool runs_until_ended = false;        // after its output, it runs (its read blocks) until signalled or killed
        ProcessResult ending = ProcessResult::exited(0);
        std::error_code start_error;          // it cannot be started
        std::uint32_t id = kFakeChildId;
    };

    explicit FakeChild(Script script) : script_(std::move(script)) {}

    ChildProcess::Read read(std::span<char> buffer) {
        std::unique_lock lock(mutex_);
        if (offset_ < script_.output.size() && !stopped_) {
            const auto n = std::min({buffer.size(), script_.block, script_.output.size() - offset_});
            std::memcpy(buffer.data(), script_.output.data() + offset_, n);
            offset_ += n;
            return {n, {}};
        }
        changed_.wait(lock, [&] { return ended(); });
        return {};
    }
    std::optional<ProcessResult> try_wait() {
        std::lock_guard lock(mutex_);
        if (!ended()) return std::nullopt;
        reaped_ = true;
        return outcome();
    }
    ProcessResult wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return ended(); });
        reaped_ = true;
        return outcome();
    }
    std::error_code signal(int number) {
        std::lock_guard lock(mutex_);
        if (reaped_) return std::make_error_code(std::errc::no_such_process);
        signals_.push_back(number);
        stop(number);
        return {};
    }
    std::error_code kill() { return signal(SIGKILL); }
    void handle_dropped() {
        std::lock_guard lock(mutex_);
        dropped_while_running_ = !reaped_;
    }

    std::vector<int> signals() const {
        std::lock_guard lock(mutex_);
        return signals_;
    }
    bool reaped() const {
        std::lock_guard lock(mutex_);
        return reaped_;
    }
    bool dropped_while_running() const {
        std::lock_guard lock(mutex_);
        return dropped_while_running_;
    }
    const Script& script() const { return script_; }

private:
    bool ended() const {
        return stopped_ || (!script_.runs_until_ended && offset_ == script_.output.size());
    }
    ProcessResult outcome() const { return stopped_ ? ProcessResult::signalled(*stopped_) : script_.ending; }
    void stop(int number) {
        if (!stopped_) stopped_ = number;
        changed_.notify_all();
    }

    const Script script_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t offset_ = 0;
    std::optional<int> stopped_;  // the signal that ended it
    bool reaped_ = false;
    bool dropped_while_running_ = false;
    std::vector<int> signals_;
};

// The handle the runner gives out; like the real one it ends and reaps its child when dropped.
class FakeChildProcess final : public ChildProcess {
public:
    explicit FakeChildProcess(std::shared_ptr<FakeChild> child) : child_(std::move(child)) {}
    ~FakeChildProcess() override {
        child_->handle_dropped();
        if (!child_->try_wait()) {
            child_->kill();
            child_->wait();
        }
    }
    std::uint32_t id() const override { return child_->script().id; }
    Read read_output(std::span<char> buffer) override { return child_->read(buffer); }
    std::optional<ProcessResult> try_wait() override { return child_->try_wait(); }
    ProcessResult wait() override { return child_->wait(); }
    std::error_code signal(int number) override { return child_->signal(number); }
    std::error_code kill() override { return child_->kill(); }

private:
    std::shared_ptr<FakeChild> child_;
};

class FakeProcessRunner final : public ProcessRunner {
public:
    enum class Mode { CaptureOutput, FeedInput, RunSilent, SpawnDetached, Start };
    struct Call {
        Mode mode;
        Argv argv;
        std::string input;
        std::chrono::milliseconds limit{0};
        std::size_t output_limit = 0;  // captures only
    };

    // Answers are used in order; once they run out every call exits with status 0 and no output.
    void answer(ProcessResult result) {
        std::lock_guard lock(mutex_);
        answers_.push_back(std::move(result));
    }

    // Scripts for start(), used in order; once they run out a start gives a child that writes nothing and exits 0.
    void script_child(FakeChild::Script script) {
        std::lock_guard lock(mutex_);
        scripts_.push_back(std::move(script));
    }

    // Every child started so far, in order.
    std::vector<std::shared_ptr<FakeChild>> children() const {
        std::lock_guard lock(mutex_);
        return children_;
    }

    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    ProcessResult capture_output(const Argv& argv, std::chrono::milliseconds limit,
                                 std::size_t output_limit) override {
        return record({Mode::CaptureOutput, argv, {}, limit, output_limit});
    }
    ProcessResult feed_input(const Argv& argv, std::string_view input, std::chrono::milliseconds limit) override {
        return record({Mode::FeedInput, argv, std::string(input), limit});
    }
    ProcessResult run_silent(const Argv& argv, std::chrono::milliseconds limit) override {
        return record({Mode::RunSilent, argv, {}, limit});
    }
    std::error_code spawn_detached(const Argv& argv) override {
        return record({Mode::SpawnDetached, argv, {}, {}}).error;
    }

    StartedChild start(const Argv& argv, ChildOptions) override {
        std::lock_guard lock(mutex_);
        calls_.push_back({Mode::Start, argv, {}, {}});
        FakeChild::Script script;
        if (!scripts_.empty()) {
            script = std::move(scripts_.front());
            scripts_.pop_front();
        }
        if (script.start_error) return {nullptr, script.start_error};
        auto child = std::make_shared<FakeChild>(std::move(script));
        children_.push_back(child);
        return {std::make_unique<FakeChildProcess>(std::move(child)), {}};
    }

private:
    ProcessResult record(Call call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
        if (answers_.empty()) return ProcessResult::exited(0);
        auto result = std::move(answers_.front());
        answers_.pop_front();
        return result;
    }

    mutable std::mutex mutex_;
    std::deque<ProcessResult> answers_;
    std::deque<FakeChild::Script> scripts_;
    std::vector<std::shared_ptr<FakeChild>> children_;
    std::vector<Call> calls_;
};

}  // namespace larkspurnote::testing
