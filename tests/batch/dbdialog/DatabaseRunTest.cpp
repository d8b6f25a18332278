/*
 * Checks that accepting the database dialog starts one run, through the local or the server
 * runner, with the values typed into it. The runners are replaced by callbacks that record what
 * they are given, so neither real runner is called. Dialog input is queued before the modal call,
 * because that call returns only once the dialog has closed.
 */
#include "batch/dbdialog/DatabaseRun.h"

#include "batch/dbdialog/DialogIds.h"
#include "batch/params/CBatchFingGenParams.h"
#include "tests/batch/dbdialog/DbDialogFixture.h"

namespace {

using namespace dbtest;
using namespace dbdlg;

struct SRecorded {
    std::string runner;
    SBatchParameterBlock block;
    std::string folder;
    int startFinger = 0;
};

// The callbacks hold a reference to calls, so that vector must outlive the returned runners. Their
// order in the braces matters: local first, server second.
SDatabaseRunners Recording(std::vector<SRecorded>& calls) {
    auto record = [&calls](const char* name) {
        return [&calls, name](CBatchFingGenParams& p, const SDatabaseSettings& s, QWidget*) {
            calls.push_back({name, p.block, p.GetOutputDirectory(), s.startFinger});
        };
    };
    return {record("local"), record("server")};
}

TEST_F(DbDialogTest, StartRunsLocallyOrAsAServer) {
    for (const bool server : {false, true}) {
        std::vector<SRecorded> calls;
        PostCall(qApp, [&] {
            auto* dlg = dynamic_cast<CCreateFingerprintDbDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            dlg->SetDlgItemText(kOutputDirectory, QString::fromStdString(Out()));
            dlg->SetDlgItemText(kNumFingers, "3");
            dlg->SetDlgItemText(kStartFinger, "2");
            if (server) {
                dlg->Item<CCheckBox>(kServerMode)->click();
            }
            dlg->Item<CPushButton>(IDOK)->click();
        });
        EXPECT_EQ(RunCreateFingerprintDatabase(nullptr, Recording(calls), folders), IDOK);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].runner, server ? "server" : "local");
        EXPECT_EQ(calls[0].block.numFingers, 3);
        EXPECT_EQ(calls[0].folder, Out());
        EXPECT_EQ(calls[0].startFinger, 2);
    }

    // Cancel runs nothing; a set that cannot drive a run is reported and not run.
    std::vector<SRecorded> calls;
    PostCall(qApp, [] { QApplication::activeModalWidget()->close(); });
    EXPECT_EQ(RunCreateFingerprintDatabase(nullptr, Recording(calls), folders), IDCANCEL);
    SDatabaseSettings bad;
    // Equal ends leave record 5 with an empty range, and the message must name that parameter.
    bad.distributions[5].max = bad.distributions[5].min;
    // Messages from the earlier dialog are dropped, so the count below covers StartDatabaseRun
    // alone.
    script.Clear();
    StartDatabaseRun(bad, nullptr, Recording(calls));
    EXPECT_TRUE(calls.empty());
    ASSERT_EQ(script.MessageTexts().size(), 1);
    EXPECT_TRUE(script.MessageTexts()[0].contains("Distortion (rotation)"));
}

}  // namespace
