#pragma once

#include <string>

class QWidget;

// Chooses a folder through the folder-dialog seam of the user-interface layer.
class CFolderDialog {
  public:
    // flags are kept for callers; the folder dialog takes none.
    explicit CFolderDialog(std::string initialFolder = {}, unsigned flags = 0, QWidget* parent = nullptr);
    virtual ~CFolderDialog() = default;

    // IDOK when an existing folder was chosen (it becomes the folder path), else IDCANCEL.
    virtual int DoModal();
    const std::string& GetFolderPath() const { return selectedPath; }

    static constexpr const char* kTitle = "Current Selection";

  private:
    std::string initialFolder;
    std::string selectedPath;
    unsigned flags;
    QWidget* parent;
};
