/*
 * Shows a grey image stretched over a widget, with minutiae, singularities and the host's own
 * drawing on top, and turns mouse presses into host calls or a full-size popup. Painting, hit
 * positions and the zoom test share one mapping, built from the image, the crop and the current
 * client size. The popup has no drawing code of its own: it lends its size to the view for one
 * paint and calls the view's Draw. ShowPopup runs a nested event loop, so the press handler
 * returns only after the popup has closed or the application quits.
 */
#include "app/views/CStaticBmpView.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QEventLoop>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

#include "app/viewlogic/ViewLayout.h"
#include "app/views/CDoubleBufferDC.h"
#include "engine/geometry/ImageGeometry.h"
#include "engine/minutiae/CMinutiaeTemplate.h"

namespace {

// Overlay colours (alpha first).
constexpr QRgb kRemovedSlotColour = 0xFF008000;
constexpr QRgb kBifurcationColour = 0xFF00FFFF;
constexpr QRgb kRidgeEndingColour = 0xFFFF0000;
// The alpha of 0x80 lets the ridges under a singularity disc show through.
constexpr QRgb kCoreColour = 0x80FA8100;
constexpr QRgb kDeltaColour = 0x8000FF00;
constexpr double kDegreesToRadians = 0.0174532925;
constexpr int kPopupBorder = 1;

// A type that is neither removed nor a bifurcation gets the ridge ending colour, so unknown types
// stay visible.
QRgb MinutiaColour(int type) {
    if (type == kMinutiaRemoved)
        return kRemovedSlotColour;
    if (type == kMinutiaBifurcation)
        return kBifurcationColour;
    return kRidgeEndingColour;
}

// Written byte by byte, low byte first as BMP wants it, whatever the byte order of the machine and
// the alignment of p.
void PutLE16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

CStaticBmpView::CStaticBmpView(QWidget* parent, IBmpViewHost* h) : QWidget(parent), host(h) {
    // Draw covers the whole client area, so Qt need not erase it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, moves arrive only while a button is down and the cursor would not follow
    // the zoom state.
    setMouseTracking(true);
}

CStaticBmpView::~CStaticBmpView() = default;

// Built anew on each call, so a resize, a new crop or the popup's temporary size takes effect at
// once. Nothing here may be cached across such a change.
SViewMapping CStaticBmpView::Mapping() const {
    return {CBmpImage::width, CBmpImage::height, displayCropX, displayCropY, ClientWidth(), ClientHeight()};
}

void CStaticBmpView::ImageToViewPoint(QPoint& p) const {
    const SViewMapping m = Mapping();
    p = QPoint(m.ImageToViewX(p.x()), m.ImageToViewY(p.y()));
}

void CStaticBmpView::ImageToViewRect(RECT& r) const {
    r = Mapping().ImageToViewRect(r);
}

// Goes through origin and size because QRect::right() is one less than x + width; mapping that
// corner would lose part of a stretched pixel.
void CStaticBmpView::ImageToViewRect(QRect& r) const {
    const SViewMapping::SBox b = Mapping().ImageToViewBox({r.x(), r.y(), r.width(), r.height()});
    r = QRect(b.x, b.y, b.width, b.height);
}

bool CStaticBmpView::CanZoom() const {
    return ::CanZoom(zoomOnClick, header != nullptr, Mapping());
}

// Later layers cover earlier ones, so the host draws last. The buffer reaches the target when it
// goes out of scope at the end of this method, and the save and restore keep the host's painter
// settings from leaking out of its call.
void CStaticBmpView::Draw(QPainter& target, const RECT& paint) {
    CDoubleBufferDC buffer(target, paint);
    CBmpImage::Draw(buffer.DC(), paint);
    if (overlayTemplate != nullptr)
        DrawTemplate(buffer.Painter(), paint);
    if (notifyParent && host != nullptr) {
        buffer.Painter().save();
        host->DrawOverlay(*this, buffer.Painter(), paint);
        buffer.Painter().restore();
    }
}

void CStaticBmpView::DrawTemplate(QPainter& painter, const RECT& paint) {
    const SViewMapping m = Mapping();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Pixel centres lie on integer coordinates in the overlay's arithmetic.
    painter.translate(0.5, 0.5);
    painter.setBrush(Qt::NoBrush);

    // Sizes are set for 500 and scale with the resolution: at 500 the circle is 8 image pixels
    // wide, at 1000 it is 16.
    const int d = g_Resolution * 8 / 500;
    for (const SMinutia& mi : overlayTemplate->minutiae) {
        const SViewMapping::SBox box = m.ImageToViewBox({mi.x - d / 2, mi.y - d / 2, d, d});
        if (!BoxOverlaps(box, paint))
            continue;
        painter.setPen(QPen(QColor::fromRgba(MinutiaColour(mi.type)), 1.0));
        painter.drawEllipse(QRectF(box.x, box.y, box.width, box.height));
        const double a = mi.angle * kDegreesToRadians;
        // The direction line is one and a half circle widths long. At 90 degrees with d = 8, dx is
        // 0 and dy is 12; dy is subtracted below because angles turn counterclockwise while rows
        // grow downwards, so the line ends 12 rows above the minutia.
        const int dx = static_cast<int>(std::lround(std::cos(a) * d * 1.5));
        const int dy = static_cast<int>(std::lround(std::sin(a) * d * 1.5));
        painter.drawLine(QPointF(m.ImageToViewX(mi.x), m.ImageToViewY(mi.y)),
                         QPointF(m.ImageToViewX(mi.x + dx), m.ImageToViewY(mi.y - dy)));
    }

    // Three times the minutia circle: 24 image pixels at a resolution of 500.
    const int D = g_Resolution * 24 / 500;
    painter.setPen(Qt::NoPen);
    for (const SSingularity& s : overlayTemplate->singularities) {
        const SViewMapping::SBox box = m.ImageToViewBox({s.x - D / 2, s.y - D / 2, D, D});
        if (!BoxOverlaps(box, paint))
            continue;
        // Every type other than a core is drawn as a delta.
        painter.setBrush(QColor::fromRgba(s.type == kSingularityCore ? kCoreColour : kDeltaColour));
        painter.drawEllipse(QRectF(box.x, box.y, box.width, box.height));
    }
    painter.restore();
}

void CStaticBmpView::CopyData(const CBmpImage& src) {
    // A source of another size would overrun the pixels: take its size first.
    if (src.header != nullptr && (src.width != CBmpImage::width || src.height != CBmpImage::height))
        Create(src.width, src.height, 255);
    CBmpImage::CopyData(src);
    update();
    // Another image size can change whether a click zooms, so the cursor is chosen again without
    // waiting for a mouse move.
    UpdateCursor();
}

void CStaticBmpView::CopyRegion(const CBmpImage& src, int x0, int x1, int y0, int y1, bool useOverlay) {
    CBmpImage::CopyRegion(src, x0, x1, y0, y1, useOverlay);
    update();
    UpdateCursor();
}

// Offers the same pixels in two forms, a QImage and the bytes of a BMP file, so that the pasting
// program can take the one it knows.
bool CStaticBmpView::CopyToClipboard() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr || header == nullptr || pixelCount <= 0)
        return false;
    // Must come before workBuffer is read, as both copies below are taken from there and not from
    // the block's own pixels.
    PrepareOutput(false);
    const int w = CBmpImage::width;
    const int h = CBmpImage::height;
    QImage grey(w, h, QImage::Format_Grayscale8);
    // Copied row by row because QImage pads its rows to four bytes: a row of 5 pixels takes 8
    // bytes there but 5 in workBuffer.
    for (int y = 0; y < h; ++y)
        std::memcpy(grey.scanLine(y), workBuffer.get() + static_cast<size_t>(y) * w, static_cast<size_t>(w));

    // A BMP file of the image's own DIB: file header, info header and grey palette, pixels.
    constexpr int kFileHeader = 14;
    QByteArray bmp(kFileHeader + blockSize, '\0');
    auto* p = reinterpret_cast<uint8_t*>(bmp.data());
    p[0] = 'B';
    p[1] = 'M';
    PutLE32(p + 2, static_cast<uint32_t>(bmp.size()));
    PutLE16(p + 6, 0);
    PutLE16(p + 8, 0);
    PutLE32(p + 10, static_cast<uint32_t>(kFileHeader + kPixelOffset));
    // What precedes the pixels in the block is blockSize - pixelCount bytes, the info header and
    // palette; they go in unchanged, and the output pixels follow.
    std::memcpy(p + kFileHeader, block.get(), static_cast<size_t>(blockSize - pixelCount));
    std::memcpy(p + kFileHeader + (blockSize - pixelCount), workBuffer.get(),
                static_cast<size_t>(pixelCount));

    auto* mime = new QMimeData;
    mime->setImageData(grey);
    mime->setData(QStringLiteral("image/bmp"), bmp);
    // The clipboard takes ownership of mime, so it is not deleted here.
    clipboard->setMimeData(mime);
    return true;
}

QImage CStaticBmpView::RenderClient() {
    // A size of at least 1 x 1 keeps the image valid; a QPainter cannot start on an empty one.
    QImage image(std::max(1, ClientWidth()), std::max(1, ClientHeight()), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    Draw(painter, ClientRect());
    return image;
}

void CStaticBmpView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The whole client area is drawn whatever region Qt asks for.
    Draw(painter, ClientRect());
}

void CStaticBmpView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    UpdateCursor();
}

// A left press zooms or is reported to the host, not both. A right press is reported even when the
// view can zoom. The host gets image pixels, crop included.
void CStaticBmpView::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        if (CanZoom()) {
            CBitmapPopupWnd::ShowPopup(*this);
        } else if (host != nullptr) {
            host->OnViewLeftClick(*this, ViewToImageX(p.x()), ViewToImageY(p.y()));
        }
    } else if (event->button() == Qt::RightButton && host != nullptr) {
        host->OnViewRightClick(*this, ViewToImageX(p.x()), ViewToImageY(p.y()));
    }
}

void CStaticBmpView::mouseMoveEvent(QMouseEvent* event) {
    UpdateCursor();
    QWidget::mouseMoveEvent(event);
}

void CStaticBmpView::enterEvent(QEnterEvent* event) {
    UpdateCursor();
    QWidget::enterEvent(event);
}

void CStaticBmpView::UpdateCursor() {
    if (CanZoom())
        setCursor(ZoomCursor());
    else
        unsetCursor();
}

CBitmapPopupWnd::CBitmapPopupWnd(CStaticBmpView& view)
    : QWidget(&view, Qt::Popup | Qt::FramelessWindowHint), ownerView(view) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Showing the popup must not take the activation from the window that holds the view.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setCursor(Qt::ArrowCursor);
}

// Also returns false, without showing anything, when the crop leaves no visible pixels. The popup
// lives on the stack, so leaving this method is what takes it off the screen.
bool CBitmapPopupWnd::ShowPopup(CStaticBmpView& view) {
    const SViewMapping m = view.Mapping();
    const int wv = m.VisibleWidth();
    const int hv = m.VisibleHeight();
    if (wv <= 0 || hv <= 0)
        return false;
    CBitmapPopupWnd popup(view);
    const QPoint origin = view.mapToGlobal(QPoint(0, 0));
    const RECT viewWindow{origin.x(), origin.y(), origin.x() + view.QWidget::width(),
                          origin.y() + view.QWidget::height()};
    const RECT r = PopupWindowRect(viewWindow, wv, hv, kPopupBorder);
    QRect geometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    // Kept on the screen where it fits there.
    if (const QScreen* screen = view.screen()) {
        const QRect area = screen->availableGeometry();
        // The size test keeps clamp's lower bound from passing its upper one, which would be
        // undefined; a popup wider than the screen stays centred. QRect::right() is the last pixel
        // inside, hence the + 1: on 0 to 1919 a popup 502 wide may start at 1418 at most.
        if (geometry.width() <= area.width())
            geometry.moveLeft(std::clamp(geometry.left(), area.left(), area.right() + 1 - geometry.width()));
        if (geometry.height() <= area.height())
            geometry.moveTop(std::clamp(geometry.top(), area.top(), area.bottom() + 1 - geometry.height()));
    }
    popup.setGeometry(geometry);
    QEventLoop loop;
    // Set before show(), so that a hide during showing already finds the loop.
    popup.loop = &loop;
    popup.show();
    // The flag is tested before the loop starts because a quit() sent to a loop that is not yet
    // running has no effect; a popup closed that early would otherwise wait forever.
    while (!popup.closed) {
        loop.exec();
        // The loop ended without a release: the application is quitting.
        if (!popup.closed)
            return false;
    }
    return true;
}

// May run twice, for the release and for the hide that follows; the second call changes nothing.
void CBitmapPopupWnd::Close() {
    closed = true;
    if (loop != nullptr)
        loop->quit();
}

void CBitmapPopupWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Black goes over everything and the view is drawn one pixel further in, so the uncovered edge
    // becomes the border.
    painter.fillRect(rect(), Qt::black);
    painter.translate(kPopupBorder, kPopupBorder);
    const int w = QWidget::width() - 2 * kPopupBorder;
    const int h = QWidget::height() - 2 * kPopupBorder;
    // The owner draws at the popup's size, so the host's overlay lands at the popup's scale.
    ownerView.popupWidth = w;
    // While both fields are set, ClientWidth() and ClientHeight() return them in place of the
    // widget's size. They must go back to -1 after Draw, or clicks and paints of the view itself
    // would be mapped at the popup's size.
    ownerView.popupHeight = h;
    ownerView.Draw(painter, RECT{0, 0, w, h});
    ownerView.popupWidth = -1;
    ownerView.popupHeight = -1;
}

void CBitmapPopupWnd::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        Close();
}

void CBitmapPopupWnd::hideEvent(QHideEvent* event) {
    // Hidden by the system (a click elsewhere, deactivation): the mouse is lost.
    Close();
    QWidget::hideEvent(event);
}

QCursor ZoomCursor() {
    // Built on the first call and shared afterwards; QPixmap needs the application object to exist
    // by then.
    static const QCursor cursor = [] {
        QPixmap pixmap(32, 32);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // The wide white strokes go first and the narrower black ones over them, leaving a white
        // rim that keeps the glass visible on dark ridges.
        p.setPen(QPen(Qt::white, 4));
        p.drawEllipse(QRectF(3, 3, 17, 17));
        p.drawLine(QPointF(18, 18), QPointF(28, 28));
        p.setPen(QPen(Qt::black, 2));
        p.drawEllipse(QRectF(3, 3, 17, 17));
        p.setPen(QPen(Qt::black, 3));
        p.drawLine(QPointF(18, 18), QPointF(28, 28));
        p.setPen(QPen(Qt::black, 1.5));
        p.drawLine(QPointF(8, 11.5), QPointF(15, 11.5));
        p.drawLine(QPointF(11.5, 8), QPointF(11.5, 15));
        p.end();
        // The hot spot is near the lens centre, 3 + 17 / 2 = 11.5, so the click falls where the
        // user looks.
        return QCursor(pixmap, 11, 11);
    }();
    return cursor;
}

void ResizeControlAndParent(QWidget* control, int width, int height, int limit) {
    if (control == nullptr)
        return;
    const QRect r = control->geometry();
    int dw = 0, dh = 0;
    // A control of 200 x 150 to be fitted to 180 x 160 gives dw = 20 and dh = -10; a parent of 400
    // x 300 then becomes 380 x 310.
    if (!FitControlDeltas(r.width(), r.height(), width, height, limit, &dw, &dh))
        return;
    control->setGeometry(r.x(), r.y(), width, height);
    QWidget* parent = control->parentWidget();
    if (parent == nullptr)
        return;
    const QSize size(parent->width() - dw, parent->height() - dh);
    // A dialog of fixed size stays fixed, at the new size.
    if (parent->minimumSize() == parent->maximumSize()) {
        parent->setFixedSize(size);
        return;
    }
    // The limits are widened only as far as the new size needs, since resize() would otherwise be
    // cut to them.
    parent->setMinimumSize(parent->minimumSize().boundedTo(size));
    parent->setMaximumSize(parent->maximumSize().expandedTo(size));
    parent->resize(size);
}
