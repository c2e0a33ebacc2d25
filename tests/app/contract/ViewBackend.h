#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/Events.h"
#include "app/View.h"

// One toolkit's view with the main window loaded, and what a user does to it.
// The contract suite runs the same tests on each backend: Qt on Linux, Win32
// on Windows (under Wine here).
class ViewBackend {
public:
    virtual ~ViewBackend() = default;

    virtual View& view() = 0;
    // Builds the view and loads the main window, hidden, as the program does.
    virtual void start(EventSink& sink) = 0;
    virtual bool windowExists(Window w) = 0;
    // Tells, whenever asked, whether the toolkit's own window object that is
    // the window now still exists (not yet freed).
    virtual std::function<bool()> watchWindow(Window w) = 0;
    virtual bool windowEnabled(Window w) = 0;
    // Delivers what is pending now, without waiting.
    virtual void processEvents() = 0;

    // A user's actions, delivered at once.
    virtual void click(Control c) = 0;           // left click in the middle
    virtual void press(Control area) = 0;        // left press on a click area
    virtual void chooseNext(Control combo) = 0;  // the Down key on a closed list
    // Drops the list down, goes `steps` items down in the open list and takes
    // the item there with Enter.
    virtual void pickFromList(Control combo, int steps) = 0;
    virtual void type(Control edit, const std::string& utf8) = 0;  // one key per character
    virtual void leave(Control edit) = 0;                          // the focus goes elsewhere
    virtual void closeButton(Window w) = 0;
    virtual void trayMouse(int action) = 0;  // 1 left up, 2 double-click, 3 right up
    // A click that arrives later, as the next queued event.
    virtual void postClick(Control c) = 0;
    // The system asks the program to end, later, as it does on this desktop:
    // SIGTERM on Linux; on Windows the end of the session (WM_QUERYENDSESSION,
    // then WM_ENDSESSION with the answer).
    virtual void postEndRequest() = 0;

    // The next message box, once it is up: notes its title (UTF-8) and button
    // count, then presses its default button.
    struct SeenBox {
        std::string title;
        int buttons = 0;
    };
    virtual void pressDefaultOfNextBox(SeenBox& seen) = 0;

    // What the control shows: the mask of a password box, UTF-8.
    virtual std::string shownText(Control c) = 0;
    virtual bool trayShown() = 0;
    virtual std::string trayTip() = 0;  // UTF-8
    // The text of the last balloon the tray took, UTF-8; empty when none.
    virtual std::string lastBalloon() = 0;
    // A left double-click over the middle of a row of 超级列表框1, where the
    // pointer finds the click area lying above the list.
    virtual void doubleClickListRow(int row) = 0;
    // The same double-click put in the window system's queue as the mouse
    // makes it (press, release, double-click, release), to arrive with the
    // next events delivered: inside the wait of the handler its first press
    // starts.
    virtual void queueDoubleClickListRow(int row) = 0;
};

std::unique_ptr<ViewBackend> makeBackend();
