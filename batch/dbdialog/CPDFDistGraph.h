#pragma once

#include <QWidget>

#include "batch/dbrules/DatabaseRules.h"

// The histogram of values drawn from one distribution, in 11 bins over the parameter's range.
class CPDFDistGraph : public QWidget {
  public:
    explicit CPDFDistGraph(QWidget* parent = nullptr);

    // Binds the record (borrowed) and its range, draws n samples and repaints.
    void SetDistribution(const SDistribution* d, double rangeMin, double rangeMax, int n);
    void ComputeHistogram(int n);
    const SHistogram& Histogram() const { return histogram; }

    // Bar colours.
    static constexpr QRgb kBarFill = 0xFF8080FF;     // RGB (128, 128, 255)
    static constexpr QRgb kBarOutline = 0xFF4040FF;  // RGB (64, 64, 255)

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    const SDistribution* distribution = nullptr;
    double rangeMin = 0.0;
    double rangeMax = 1.0;
    SHistogram histogram;
};
