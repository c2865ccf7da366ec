#pragma once
// SIGTERM, SIGHUP and SIGINT end a run the way a cancel does, so that its children,
// temporary files, log and result are dealt with instead of left behind: the
// handler only records the signal; the run's abort checks and waits read it.
namespace tavo {

class StopSignals {
 public:
  virtual ~StopSignals() = default;
  // From now on the three signals are recorded instead of ending the process. One
  // this process was started ignoring stays ignored (nohup, a shell's background
  // job). While the terminal's own Ctrl+C handling is active it takes SIGINT.
  virtual void Catch() = 0;
  // True once one of them has arrived after Catch.
  virtual bool Requested() const = 0;
  // Becomes readable when one arrives, so that a wait can wake; -1 before Catch.
  virtual int WakeFd() const = 0;
};

// The process's signal handlers: one per process, whatever the number of objects.
class PosixStopSignals final : public StopSignals {
 public:
  void Catch() override;
  bool Requested() const override;
  int WakeFd() const override;
};

}  // namespace tavo
