#pragma once

#include <QDialog>

// Stand-in for the main dialog until it exists: the program's name and version, Client mode
// and Exit.
class PlaceholderMainDialog : public QDialog {
  public:
    PlaceholderMainDialog();
};
