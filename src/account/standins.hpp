#pragma once
// Stand-ins for shared objects whose modules are not written yet, so that every command row can already name the
// object it takes. They live in a namespace of their own: a stand-in can never be mistaken for the real type, and
// a command that still names one answers "state not managed" once the real object is registered. The owning
// module replaces its stand-in in the command table and deletes it here.
namespace larkspurnote::placeholder {

struct AuthManager {};
struct SyncManager {};
struct TrackerSlot {};
struct ScreenshotState {};
struct RecordingState {};
struct ScrollCaptureState {};
struct VideoPreviewState {};
struct UpdateService {};
struct PendingUpdate {};

}  // namespace larkspurnote::placeholder
