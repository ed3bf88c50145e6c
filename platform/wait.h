// The one wait of a program: the caller's descriptors, the signals the program takes and
// the sources served meanwhile (the attachable console), in one poll with one time-out.
//
// A signal the program takes is blocked and read from a signalfd polled beside the
// descriptors: it is never handled at an odd moment, a signal that arrives before a wait
// begins ends that wait at once, and what it means is a flag the program looks at (the
// carrier loss, a stop request) or, for the signals that end the program, the terminal
// put back before it ends as the signal means.
#pragma once
#include <poll.h>
#include <sys/types.h>

#include <csignal>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace tallix {

class Clock;
class EventWait;

// Something served during every wait: it adds its descriptors to the poll and acts on
// what the poll found in them.
class WaitSource {
 public:
  virtual ~WaitSource();
  virtual void add_poll_fds(std::vector<pollfd>& fds) = 0;
  // Acts on fds[first..] (the descriptors it added); true when something arrived that the
  // waiter should look at (a wait that ends on events ends then).
  virtual bool handle_poll(const std::vector<pollfd>& fds, size_t first) = 0;
  // Writes what can be written without waiting; called before each poll.
  virtual void flush() {}

 private:
  friend class EventWait;
  EventWait* wait_ = nullptr;
};

// What a taken signal does when the wait reads it.
enum class SignalAction {
  RAISE_FLAG,  // the flag is raised; the program acts on it at its next step
  HANG_UP,     // the wait's hang-up is raised (hung_up()): the call is over
  END,         // the terminal is put back, then the program ends as the signal means
};
struct TakenSignal {
  int sig = 0;
  SignalAction action = SignalAction::RAISE_FLAG;
  volatile std::sig_atomic_t* flag = nullptr;  // for RAISE_FLAG
};

// What a wait found. A taken signal that arrived is read before the answer is given, so
// `hang_up` also tells of one that came while nothing was waiting.
struct WaitAnswer {
  int ready = 0;              // how many of the waiter's descriptors are ready
  bool hang_up = false;       // the wait's hang-up is raised (a carrier-loss signal, a link)
  bool signalled = false;     // a taken signal ended the wait before anything was ready
  bool source_event = false;  // a source had something for the waiter
  bool failed = false;        // the poll itself failed (errno says why)

  bool timed_out() const { return ready == 0 && !signalled && !source_event && !failed; }
};

class EventWait {
 public:
  // `time`: the clock whose monotonic time and poll the wait uses (a test's fake clock);
  // nullptr for the system's, with the taken signals polled beside the descriptors.
  explicit EventWait(Clock* time = nullptr);
  // Gives the signals it took back (unblocked, after what is pending was read).
  ~EventWait();
  EventWait(const EventWait&) = delete;
  EventWait& operator=(const EventWait&) = delete;

  // The program's wait, used by the system clock. Never destroyed: what it blocked stays
  // blocked to the end, so that a signal at exit does not end the program by default.
  static EventWait& process();

  // Blocks the signals and reads them from now on. Must be called before any thread is
  // started (the mask is per thread and inherited).
  void take_signals(std::span<const TakenSignal> signals);
  void take_signals(std::initializer_list<TakenSignal> signals) {
    take_signals(std::span<const TakenSignal>(signals.begin(), signals.size()));
  }
  // Reads the signals that have arrived, without waiting.
  void read_signals();
  // The descriptor that is readable while a taken signal waits to be read, or -1.
  int signal_fd() const { return signal_fd_; }

  // The hang-up: raised by a HANG_UP signal or by raise_hang_up (a link that finds the
  // line gone), it stays up until cleared. hung_up() reads what has arrived first, so a
  // signal counts at once, not only at the next wait.
  bool hung_up();
  // The hang-up as last read, without reading the signals.
  bool hang_up_seen() const { return hang_up_; }
  void raise_hang_up() { hang_up_ = true; }
  void clear_hang_up();

  void add_source(WaitSource& source);
  void remove_source(WaitSource& source);

  // Waits until one of fds is ready, a taken signal arrives, a source has something (when
  // `end_on_source_event`), or timeout_ms has passed; sources are served all the while.
  WaitAnswer wait(std::vector<pollfd>& fds, int timeout_ms, bool end_on_source_event = true);
  // Lasts its whole time, serving the sources; a signal is read, never ends it.
  void sleep_ms(int ms);

  // Waits for child `pid` to end, serving the sources; returns its wait status (-1 when it
  // cannot be waited for). The taken signals that arrive meanwhile are acted on, except
  // those in `ignored`, which are dropped (not-taken ones are ignored for the time).
  int wait_child(pid_t pid, std::initializer_list<int> ignored);

 private:
  WaitAnswer poll_once(std::vector<pollfd>& fds, int timeout_ms);
  int64_t now_ms() const;
  void act_on(int sig);

  Clock* time_;
  int signal_fd_ = -1;
  sigset_t taken_{};
  sigset_t dropping_{};
  struct Taken {
    SignalAction action = SignalAction::RAISE_FLAG;
    volatile std::sig_atomic_t* flag = nullptr;
    bool taken = false;
  };
  Taken table_[NSIG] = {};
  std::vector<WaitSource*> sources_;
  bool hang_up_ = false;
};

// In a child between fork and exec: every signal unblocked, and the ones a program may
// have ignored or taken back to their default action.
void reset_signals_for_child();

// The crash handler: SIGSEGV, SIGBUS and SIGABRT come from the program's own fault, at the
// instruction that made it, and cannot wait to be read from a descriptor, so they stay
// asynchronous: `restore` (async-signal-safe) puts the terminal back, then the signal's
// default action ends the program. Programs whose wait does not take SIGINT and SIGQUIT
// (tallix-console) have those restore the terminal the same way.
void install_crash_restore(void (*restore)());
// The same restore, for the taken signals that end the program.
void run_crash_restore();

}  // namespace tallix
