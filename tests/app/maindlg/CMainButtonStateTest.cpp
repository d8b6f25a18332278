/*
 * Feeds sequences of events to the button state alone, without a dialog, and compares the enabled
 * buttons after every event. Image validity, client mode and a database run are independent
 * conditions that together decide each button. Ending a mode therefore brings back the buttons
 * that fit the current image, not a fixed set.
 */
#include "app/maindlg/CMainButtonState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using B = CMainButtonState;

// Enabled buttons as a string, one letter each in the order About, Create database, Generate,
// Exit, Client mode, Copy image, Save image, Save template (dash: disabled).
std::string Enabled(const CMainButtonState& s) {
    const char letters[] = "ADGXMCST";
    std::string out;
    for (int b = 0; b < B::kButtonCount; ++b)
        out += s.IsEnabled(static_cast<B::Button>(b)) ? letters[b] : '-';
    return out;
}

TEST(CMainButtonState, Sequences) {
    enum Event { WizardFinished, WizardCancelled, ClientBegin, ClientEnd, RunBegin, RunEnd };
    struct Step {
        Event event;
        const char* expected;
    };
    // In the last row the unmatched ends come before a begin on purpose. A count that had dropped
    // to -1 would be lifted only to 0 by RunBegin and leave the buttons enabled; the expected
    // "A--X----" rules that out.
    struct Row {
        const char* name;
        std::vector<Step> steps;
    } rows[] = {
        {"wizard finished, then cancelled", {{WizardFinished, "ADGXMCST"}, {WizardCancelled, "ADGXM---"}}},
        {"client mode without an image", {{ClientBegin, "--------"}, {ClientEnd, "ADGXM---"}}},
        {"client mode with an image",
         {{WizardFinished, "ADGXMCST"}, {ClientBegin, "--------"}, {ClientEnd, "ADGXMCST"}}},
        {"database run keeps about, exit and the image buttons",
         {{WizardFinished, "ADGXMCST"}, {RunBegin, "A--X-CST"}, {RunEnd, "ADGXMCST"}}},
        {"database run without an image", {{RunBegin, "A--X----"}, {RunEnd, "ADGXM---"}}},
        {"an unmatched end changes nothing",
         {{RunEnd, "ADGXM---"}, {ClientEnd, "ADGXM---"}, {RunBegin, "A--X----"}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row gets a fresh state, so no mode or image carries over from the row before.
        CMainButtonState s;
        EXPECT_EQ(Enabled(s), "ADGXM---");
        for (const Step& step : r.steps) {
            switch (step.event) {
                case WizardFinished:
                    s.SetImageValid(true);
                    break;
                case WizardCancelled:
                    s.SetImageValid(false);
                    break;
                case ClientBegin:
                    s.BeginClientMode();
                    break;
                case ClientEnd:
                    s.EndClientMode();
                    break;
                case RunBegin:
                    s.BeginDatabaseRun();
                    break;
                case RunEnd:
                    s.EndDatabaseRun();
                    break;
            }
            EXPECT_EQ(Enabled(s), step.expected);
        }
    }
}

}  // namespace
