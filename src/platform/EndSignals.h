#pragma once

// SIGTERM, SIGHUP and SIGINT as a descriptor that becomes readable, so that
// the program ends through its event loop, after the work under way, instead
// of wherever the signal falls. POSIX only; one at a time.
class EndSignals {
public:
    EndSignals();   // catches the signals
    ~EndSignals();  // gives them back their default action
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;

    // Readable once a signal has come; -1 when it could not be set up.
    int descriptor() const { return read_; }
    // Takes what has come; true when at least one signal had.
    bool take();

private:
    int read_ = -1;
    int write_ = -1;
};
