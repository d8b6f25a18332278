#pragma once

// Which buttons of the main dialog are enabled. The copy and save buttons need a finished
// fingerprint; the client-mode dialog disables every button while it runs; a database run
// (local or as server) disables the buttons that would start another run or change the image
// geometry under it, since the run keeps the interface alive by pumping messages.
class CMainButtonState {
  public:
    enum Button { About, CreateDatabase, Generate, Exit, ClientMode, CopyImage, SaveImage, SaveTemplate };
    static constexpr int kButtonCount = 8;

    void SetImageValid(bool valid) { imageValid = valid; }
    bool ImageValid() const { return imageValid; }

    void BeginClientMode() { ++clientMode; }
    void EndClientMode() {
        if (clientMode > 0)
            --clientMode;
    }
    void BeginDatabaseRun() { ++databaseRuns; }
    void EndDatabaseRun() {
        if (databaseRuns > 0)
            --databaseRuns;
    }
    bool ClientModeRunning() const { return clientMode > 0; }
    bool DatabaseRunRunning() const { return databaseRuns > 0; }

    bool IsEnabled(Button b) const {
        if (clientMode > 0)
            return false;
        switch (b) {
            case Generate:
            case CreateDatabase:
            case ClientMode:
                return databaseRuns == 0;
            case About:
            case Exit:
                return true;
            case CopyImage:
            case SaveImage:
            case SaveTemplate:
                return imageValid;
        }
        return false;
    }

  private:
    bool imageValid = false;
    int clientMode = 0;
    int databaseRuns = 0;
};
