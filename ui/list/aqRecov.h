// Crash recovery of the address list. While the list holds changes that the
// end of the run would save, a copy of it goes to the recovery file beside
// the address file (data/aqRecover.h): within two seconds of a change, at
// an idle moment, and at most once in two seconds. A save into the address
// file or an orderly end removes the copy. At start-up a copy left by a run
// that did not end orderly is offered back. It follows the addresses' own
// notifications: every change that the end would save makes a copy due, a
// load or a save removes it.
#pragma once

#include <wx/event.h>
#include <wx/string.h>
#include <wx/timer.h>

#include "data/aqAdrModel.h"

class wxWindow;
class aqFile;

class aqRecov : public wxEvtHandler, private aqModelObserver
{
public:
    // Keeps the copy of the addresses of `file`.
    explicit aqRecov(aqFile& file);
    ~aqRecov() override;

    // The list changed in a way the end of the run would save: a copy is
    // written within two seconds, when the program is idle.
    void due();

    // Called at idle time: writes the copy when it is due.
    void idle();

    // Writes the copy now if the list changed since the last one. The copy
    // is made in the German dialect (';'), whatever the dialect in use, so
    // that it reads back whatever the next start's setting is; an empty list
    // removes the copy, since the end would save nothing.
    void write();

    // The list was saved into the address file: the copy is removed.
    void saved();

    // The end of the run: with `saved` (the list was saved, or there was
    // nothing to save) the copy is removed; otherwise it is brought up to
    // date and stays for the next start.
    void ended(bool saved);

    // At start-up, when the address file in use has a copy not older than
    // itself: asks "Ungespeicherte Änderungen vom <Datum Uhrzeit>
    // wiederherstellen?". "Ja" loads the copy into the list (true: the list
    // now holds it and counts as changed); "Nein" removes the copy; a
    // question closed without an answer leaves the copy untouched for the
    // next start, and this run then writes no copy of its own.
    bool offer(wxWindow* parent);

    // Whether a copy is due but not yet written.
    bool pending() const { return changed; }

private:
    void modelChanged(const aqModelChange& change) override;
    void OnTimer(wxTimerEvent& event);
    // Removes the copy of the file it was written for and of the file in
    // use, unless that is the copy left unanswered at start-up.
    void removeCopies();

    aqFile& file;
    wxTimer timer;
    bool changed = false;   // the list changed since the last copy or save
    bool ready = false;     // the two seconds have passed
    wxString writtenFor;    // the address file whose copy this run wrote
    wxString heldFor;       // the address file whose copy stays untouched
};
