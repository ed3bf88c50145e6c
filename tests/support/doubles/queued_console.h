// A console for tests, in place of the sysop's terminal.
#pragma once
#include <cstddef>
#include <utility>
#include <vector>

#include "platform/console.h"

namespace tallix {

// A headless console that gives the keys queued on it, one a read, and counts its bell.
class QueuedConsole : public HeadlessConsole {
 public:
  using HeadlessConsole::HeadlessConsole;
  Key read_key() override { return next_ < queued_.size() ? queued_[next_++] : Key{}; }
  void queue_key(Key k) { queued_.push_back(std::move(k)); }
  void beep() override { ++beeps; }
  int beeps = 0;

 private:
  std::vector<Key> queued_;
  size_t next_ = 0;
};

}  // namespace tallix
