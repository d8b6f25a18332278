#pragma once

#include <QImage>
#include <QWidget>

#include "app/viewlogic/DirViewGeometry.h"
#include "app/views/IViewHost.h"
#include "engine/dirmat/CDirMat.h"

class CBmpImage;
class QPainter;

// The orientation field as short segments on every stride-th cell of the global orientation
// grid, with the host's block brushes under them, cores as red and deltas as green discs. A
// press on or next to a singularity drags it from cell to cell within the topology rules; the
// release stores the cell and tells the host, a lost mouse stores nothing. The owner fills
// dirMat, mask, the singularities and the margins, and calls ResetScale after a margin change.
class CStaticDirView : public QWidget {
  public:
    explicit CStaticDirView(QWidget* parent = nullptr, IDirViewHost* host = nullptr);
    ~CStaticDirView() override;

    void SetHost(IDirViewHost* h) { host = h; }
    IDirViewHost* GetHost() const { return host; }

    void UpdateScale();
    void ResetScale();
    int ViewToBlockX(int x);
    int ViewToBlockY(int y);
    SGridCell ClampDragPosition(int x, int y, bool isCore, int index) const;
    SGridCell ClampDragPosition(int x, int y) const { return ClampDragPosition(x, y, dragIsCore, dragIndex); }
    // Centre of the drag mark and of the discs for a cell, in view pixels.
    QPoint MarkCentre(int cellX, int cellY);
    // The field, brushes and singularities into area; drawOutside draws the segments of cells
    // outside the mask in grey instead of leaving them out.
    void Draw(QPainter& painter, const RECT& area, bool drawOutside);

    bool IsDragging() const { return dragging; }
    SGridCell DragCell() const { return {dragX, dragY}; }
    const SDirViewScale& Scale() const { return scale; }

    CDirMat dirMat;
    int marginX = 0;
    int marginY = 0;
    const CBmpImage* mask = nullptr;
    int deltaCount = 0;
    int coreCount = 0;
    SGridCell cores[2];
    SGridCell deltas[2];

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

  private:
    SDirSingularities Singularities() const;
    void EndDrag();
    void OnCaptureChanged();

    IDirViewHost* host;
    bool dragging = false;
    QImage dragBackground;
    bool dragIsCore = false;
    int dragIndex = 0;
    int dragX = 0;
    int dragY = 0;
    SDirViewScale scale;
    RECT viewRect{};
    bool scaleValid = false;
};
