/*
 * Shows how a borrowed distribution record spreads its values, as a bar chart. Setting the record
 * samples it once and stores the counts, and painting reads those counts, so repaints show the
 * same bars. The record's limits are still read at each paint, so it must stay alive until another
 * one, or null, takes its place.
 */
#include "batch/dbdialog/CPDFDistGraph.h"

#include <QPainter>

CPDFDistGraph::CPDFDistGraph(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);  // the paint covers the whole client area
}

void CPDFDistGraph::SetDistribution(const SDistribution* d, double rangeMin_, double rangeMax_, int n) {
    distribution = d;
    rangeMin = rangeMin_;
    rangeMax = rangeMax_;
    ComputeHistogram(n);
    update();
}

void CPDFDistGraph::ComputeHistogram(int n) {
    if (distribution == nullptr) {
        histogram = SHistogram();
        return;
    }
    histogram = ::ComputeHistogram(*distribution, rangeMin, rangeMax, n);
}

void CPDFDistGraph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect client = rect();
    painter.fillRect(client, Qt::white);
    const int w = client.width();
    const int h = client.height();
    if (distribution == nullptr || w - 6 <= 0 || !(distribution->max > distribution->min) ||
        histogram.maxBin <= 0) {
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor::fromRgb(kBarOutline), 1.0));
    painter.setBrush(QColor::fromRgb(kBarFill));
    const int W = w - 6;
    const int H = h - 6;
    const float binFraction = 1.0f / kHistogramBins;
    const float barWidth = W * binFraction;
    for (int i = 0; i < kHistogramBins; ++i) {
        // Multiplying before dividing keeps the integer ratio from truncating to 0: with H = 70
        // and maxBin = 2000, a count of 500 gives 35000 / 2000 = 17.
        const int barHeight = histogram.bins[i] * H / histogram.maxBin;
        const float left = i * W * binFraction;
        const float bottom = static_cast<float>(client.y() + H + 3);
        painter.drawRect(QRectF(left, bottom - barHeight, barWidth, barHeight));
    }
}
