#pragma once

// Keeps the tray icon up for as long as the program wants one. The wish is
// kept apart from its success: at logon the notification area is often not
// ready when the Run key starts the program, so the first add fails, and a
// restarted Explorer has forgotten every icon. A failed add is tried again
// every few seconds for a few minutes, and every TaskbarCreated adds the icon
// anew. No Win32 here: the notification area is reached through Shell.
class TrayKeeper {
public:
    // The notification area as the keeper uses it.
    class Shell {
    public:
        virtual ~Shell() = default;
        virtual bool add() = 0;     // NIM_ADD
        virtual bool modify() = 0;  // NIM_MODIFY: false when the icon is not there
        virtual void remove() = 0;  // NIM_DELETE
        // A timer that calls retry() every `milliseconds` until stopped.
        virtual void startRetries(unsigned milliseconds) = 0;
        virtual void stopRetries() = 0;
    };

    static constexpr unsigned kRetryMilliseconds = 3000;
    static constexpr int kRetries = 100;  // five minutes of them

    // Wanted from now on, with the picture and tip the shell holds: changed in
    // place when the icon is up, added otherwise.
    void show(Shell& shell);
    // Not wanted any more: taken down, no more retries.
    void hide(Shell& shell);
    // The retry timer fired.
    void retry(Shell& shell);
    // The notification area started (again), with none of the icons it had.
    void taskbarCreated(Shell& shell);

    bool wanted() const { return wanted_; }
    bool shown() const { return shown_; }
    bool retrying() const { return retrying_; }

private:
    // Adds the icon; one that is there already (a taskbar change rather than
    // a restart) counts, as NIM_MODIFY tells.
    bool put(Shell& shell);
    void addOrRetry(Shell& shell);
    void stopRetrying(Shell& shell);

    bool wanted_ = false;
    bool shown_ = false;
    bool retrying_ = false;
    int retriesLeft_ = 0;
};
