#pragma once

#include <string>

#include "base/result.h"

namespace korvel {

// The transport's way back to one message of the page: a back end wraps its engine's reply
// object in it. Used and let go on the main thread only.
class PageReply {
 public:
  virtual ~PageReply() = default;

  // The call's result as JSON text, which the bridge script splices into its answer, or the
  // rejection text.
  virtual void answer(Result<std::string> outcome) = 0;
  // Settles a message that has no answer (an emit) with nothing.
  virtual void acknowledge() = 0;
};

}  // namespace korvel
