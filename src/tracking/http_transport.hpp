#pragma once
// The tracking library's transport over the service clients' HTTP client, so batches keep that client's time-outs:
// a service that never answers cannot hold a tracker's worker for good.
#include <wyn_track/transport.hpp>

#include <memory>

namespace larkspurnote {

std::unique_ptr<wyn_track::Transport> service_tracking_transport(const wyn_track::Headers& default_headers);

}  // namespace larkspurnote
