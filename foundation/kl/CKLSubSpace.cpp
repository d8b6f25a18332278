/*
 * Copies, stores and applies a principal component model. Project subtracts the mean and takes dot
 * products with the basis rows; BackProject goes the other way. The scaled basis is a cache that
 * EnsureScaledBasis builds on demand, so assignment and loading drop it. Serialize, Save and Load
 * share one field order and must change together. The array class owns its models and archives
 * them behind a count.
 */
#include "foundation/kl/CKLSubSpace.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "foundation/linalg/BlasLapack.h"
#include "foundation/linalg/CProgressSink.h"
#include "platform/archive/CArchive.h"
#include "platform/io/ByteOrder.h"
#include "platform/io/CReplacingFile.h"

IMPLEMENT_SERIAL(CKLSubSpace, CObject, 1)
IMPLEMENT_SERIAL(CKLSubSpaceArray, CObject, 1)

namespace {

// Residuals below zero by more than this are worth a report; smaller ones are rounding.
constexpr double kResidualReportLimit = -0.0001;

// The bytes are little-endian whatever the host's own order, so files can move between machines.
bool WriteInt32(std::FILE* file, int32_t value) {
    uint8_t bytes[4];
    WriteLE32(static_cast<uint32_t>(value), bytes, 0);
    return std::fwrite(bytes, 4, 1, file) == 1;
}

// On a short read value keeps what it held.
bool ReadInt32(std::FILE* file, int& value) {
    uint8_t bytes[4];
    if (std::fread(bytes, 4, 1, file) != 1)
        return false;
    value = static_cast<int32_t>(ReadLE32(bytes, 0));
    return true;
}

}  // namespace

CKLSubSpace::CKLSubSpace(CProgressSink* progressSink) : sink(progressSink) {}

CKLSubSpace::CKLSubSpace(const CKLSubSpace& src)
    : CObject(),
      dim(src.dim),
      k(src.k),
      n(src.n),
      basis(src.basis),
      eigenvalues(src.eigenvalues),
      mean(src.mean),
      sink(src.sink) {}

CKLSubSpace& CKLSubSpace::operator=(const CKLSubSpace& src) {
    // Without this test, self-assignment would throw away the model's own counter, accumulator and
    // scaled basis below.
    if (&src == this)
        return *this;
    dim = src.dim;
    k = src.k;
    n = src.n;
    basis = src.basis;
    eigenvalues = src.eigenvalues;
    mean = src.mean;
    sink = src.sink;
    // An accumulation in progress was for the model being replaced, so it ends here.
    counter = 0;
    accumulator.reset();
    // The old scaled basis belongs to the old basis.
    ClearScaledBasis();
    return *this;
}

CKLSubSpace::~CKLSubSpace() = default;

// Progress reporting is optional: these four helpers do nothing without a sink, so callers need no
// test of their own.
void CKLSubSpace::Begin(const char* name, int total) const {
    if (sink != nullptr)
        sink->Begin(name, total);
}

void CKLSubSpace::Step(int i) const {
    if (sink != nullptr)
        sink->Step(i);
}

void CKLSubSpace::End() const {
    if (sink != nullptr)
        sink->End();
}

void CKLSubSpace::Message(const char* text) const {
    if (sink != nullptr)
        sink->Message(text);
}

void CKLSubSpace::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << static_cast<int32_t>(dim) << static_cast<int32_t>(k) << static_cast<int32_t>(n);
        basis.Serialize(ar);
        eigenvalues.Serialize(ar);
        mean.Serialize(ar);
        return;
    }
    int32_t d = 0;
    int32_t kept = 0;
    int32_t count = 0;
    ar >> d >> kept >> count;
    dim = d;
    k = kept;
    n = count;
    // The cache was built from the old basis, eigenvalues and n. Left in place, it would pass for
    // the scaled form of the new ones.
    ClearScaledBasis();
    basis.Serialize(ar);
    eigenvalues.Serialize(ar);
    mean.Serialize(ar);
}

int CKLSubSpace::Save(const char* path) const {
    CReplacingFile output;
    std::FILE* file = output.Open(path);
    if (file == nullptr)
        return 0;
    // The chain stops at the first failed write, and Commit is then not reached.
    const bool written = WriteInt32(file, dim) && WriteInt32(file, k) && WriteInt32(file, n) &&
                         basis.Write(file) == 1 && eigenvalues.Write(file) == 1 && mean.Write(file) == 1;
    // A failed close loses buffered bytes: the file is then not written, nor kept.
    return written && output.Commit() ? 1 : 0;
}

int CKLSubSpace::Load(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return 0;
    // Dropped before reading, since even a read that fails midway may have replaced some fields.
    // After a 0 from a file that did open, the model must not be used; when the file cannot be
    // opened, it is unchanged.
    ClearScaledBasis();
    const bool read = ReadInt32(file, dim) && ReadInt32(file, k) && ReadInt32(file, n) &&
                      basis.Read(file) == 1 && eigenvalues.Read(file) == 1 && mean.Read(file) == 1;
    std::fclose(file);
    return read ? 1 : 0;
}

void CKLSubSpace::BackProject(const CNFloatVector& coefficients, CNFloatVector& out) const {
    // Flag 0 sums the basis rows weighted by the coefficients; Project passes 1 to get one dot
    // product per row.
    basis.MultVector(coefficients, out, 0, 0.0f);
    blas::saxpy(out.GetSize(), 1.0f, mean.GetData(), 1, out.GetData(), 1);
}

void CKLSubSpace::Project(const CNFloatVector& x, CNFloatVector& coefficients, float* residual) const {
    const CNFloatVector d = x - mean;
    basis.MultVector(d, coefficients, 1, 0.0f);
    if (residual == nullptr)
        return;
    // As the basis rows are orthogonal unit vectors, the squared distance is |d|^2 -
    // |coefficients|^2. With d = (3, 4) and the single row (1, 0), the coefficient is 3 and the
    // residual 25 - 9 = 16. Rounding can push the difference slightly below zero, hence the clamp.
    float r = d.Dot(d) - coefficients.Dot(coefficients);
    if (r < 0.0f) {
        if (static_cast<double>(r) < kResidualReportLimit && sink != nullptr) {
            char text[64];
            std::snprintf(text, sizeof text, "WARNING: dFSq<0:%10.6f\n", static_cast<double>(r));
            sink->Message(text);
        }
        r = 0.0f;
    }
    *residual = r;
}

// Relies on the descending order of the eigenvalues. For 6, 3, 1, -0.5 and a = 2, the negative
// entry counts as 0, the total is 10, the part beyond is 1 and the result 0.1.
float CKLSubSpace::ResidualRatio(int a) const {
    float beyond = 0.0f;
    float total = 0.0f;
    for (int i = 0; i < eigenvalues.GetSize(); ++i) {
        const float p = eigenvalues[i] > 0.0f ? eigenvalues[i] : 0.0f;
        total += p;
        if (i >= a)
            beyond += p;
    }
    // A model without positive variance leaves nothing unexplained.
    return total > 0.0f ? beyond / total : 0.0f;
}

CKLSubSpace CKLSubSpace::operator+(const CKLSubSpace& other) const {
    CKLSubSpace result;
    Merge(other, result, k);
    return result;
}

CKLSubSpace& CKLSubSpace::operator+=(const CKLSubSpace& other) {
    // The merge reads this model as its left operand, so it writes to a separate one that is
    // assigned afterwards.
    CKLSubSpace result;
    Merge(other, result, k);
    *this = result;
    return *this;
}

// Missing storage is the only sign that a rebuild is due. Code that changes the basis, eigenvalues
// or n through the accessors must call ClearScaledBasis, or the old rows stay in use.
void CKLSubSpace::EnsureScaledBasis() const {
    if (scaledBasis.GetData() != nullptr || k <= 0)
        return;
    scaledBasis.SetSize(dim, k);
    for (int i = 0; i < k; ++i) {
        // Rows ascend in variance while eigenvalues descend: with k = 3, row 0 takes eigenvalue 2
        // and row 2 takes eigenvalue 0.
        const float lambda = eigenvalues[k - 1 - i];
        // With n = 4 and lambda = 9 the factor is 6. The products of the scaled rows then add up
        // to n times the covariance along the kept directions.
        const float factor = std::sqrt(static_cast<float>(n) * lambda);
        const float* from = basis[i];
        float* to = scaledBasis[i];
        for (int j = 0; j < dim; ++j)
            to[j] = from[j] * factor;
    }
}

// Returns the index of the new element.
int CKLSubSpaceArray::Add(std::unique_ptr<CKLSubSpace> model) {
    elements.push_back(std::move(model));
    return GetSize() - 1;
}

void CKLSubSpaceArray::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<uint32_t>(elements.size()));
        for (const std::unique_ptr<CKLSubSpace>& model : elements)
            ar << static_cast<const CObject*>(model.get());
        return;
    }
    // Loading replaces the present models rather than appending to them.
    DeleteAll();
    // The count is widened to 64 bits before it is doubled below: in 32 bits, 0x80000000 * 2 would
    // wrap to 0 and pass the check.
    const uint32_t count = ar.ReadCount();
    // Every element takes at least a two-byte tag: a count beyond the stream is refused
    // before anything is reserved for it.
    ar.RequireAvailable(static_cast<uint64_t>(count) * 2, "model array");
    for (uint32_t i = 0; i < count; ++i)
        elements.push_back(ar.ReadOwned<CKLSubSpace>());
}
