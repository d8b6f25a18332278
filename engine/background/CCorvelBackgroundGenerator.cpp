/*
 * Turns Karhunen-Loeve model files into a process-wide list of generators and draws random
 * background images from them. Load parses into locals and stores them only after CheckModel has
 * passed, so Generate can index eigenvalues and coefficients without checks of its own. Generate
 * draws one cut Gaussian weight per basis vector, projects the weights back to pixel values and
 * converts these to bytes. LoadFolder fixes the order of the list, and with it the number under
 * which each model is later picked through GetAt.
 */
#include "engine/background/CCorvelBackgroundGenerator.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>

#include "foundation/image/CBmpImage.h"
#include "foundation/random/Random.h"
#include "platform/archive/CArchive.h"
#include "platform/archive/CByteSource.h"
#include "platform/archive/CException.h"

namespace {

constexpr size_t kArchiveBufferSize = 4096;
constexpr const char* kModelExtension = ".cvb";
constexpr float kMinLevel = 1.0f;
constexpr float kMaxLevel = 5.0f;
// A coefficient is cut at this many natural deviations.
constexpr float kCoefficientRange = 3.0f;

// Only the file name's characters are lowered, so "A.CVB" matches, but kModelExtension itself has
// to stay in lower case.
bool HasModelExtension(const std::string& fileName) {
    const size_t extLength = std::char_traits<char>::length(kModelExtension);
    if (fileName.size() < extLength)
        return false;
    for (size_t i = 0; i < extLength; ++i) {
        const unsigned char c = static_cast<unsigned char>(fileName[fileName.size() - extLength + i]);
        if (std::tolower(c) != kModelExtension[i])
            return false;
    }
    return true;
}

// The first rule of a loaded model that fails, or an empty text.
std::string CheckModel(int width, int height, const CKLSubSpace& model) {
    if (width < 1 || height < 1)
        return "width and height must be positive (" + std::to_string(width) + " x " +
               std::to_string(height) + ")";
    // Widened before the multiplication: 65536 x 65536 does not fit in 32 bits and could otherwise
    // pass for a small dimension.
    const int64_t pixels = static_cast<int64_t>(width) * height;
    if (model.GetDim() != pixels)
        return "model dimension " + std::to_string(model.GetDim()) + " is not width x height";
    if (model.GetK() < 1)
        return "no basis vector (k = " + std::to_string(model.GetK()) + ")";
    if (model.GetBasis().GetCols() != model.GetDim() || model.GetBasis().GetRows() != model.GetK())
        return "basis is not k rows of dim values";
    // Surplus eigenvalues are accepted, since Generate reads just the first k.
    if (model.GetEigenvalues().GetSize() < model.GetK())
        return "fewer eigenvalues than basis vectors";
    if (model.GetMean().GetSize() != model.GetDim())
        return "mean is not dim values";
    for (int i = 0; i < model.GetK(); ++i) {
        // Generate takes the square root of each of these, so a negative or NaN value would spoil
        // every pixel; zero passes.
        const float e = model.GetEigenvalues()[i];
        if (!std::isfinite(e) || e < 0.0f)
            return "eigenvalue " + std::to_string(i) + " is negative or not finite";
    }
    return {};
}

}  // namespace

CCorvelBackgroundGeneratorArray g_BackgroundGenerators;

std::string BackgroundNameFromPath(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string title = slash == std::string::npos ? path : path.substr(slash + 1);
    // Cuts at the last dot only: "x/Old.Paper.cvb" becomes "Old.paper", while ".cvb" leaves
    // nothing and is reported as "(unnamed)".
    const size_t dot = title.find_last_of('.');
    if (dot != std::string::npos)
        title.erase(dot);
    if (title.empty())
        return "(unnamed)";
    for (char& c : title)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
    return title;
}

// The members are assigned after the last check, so a file that fails to parse or breaks a rule
// leaves an already loaded model in place.
bool CCorvelBackgroundGenerator::Load(const char* path, std::string* error) {
    const auto fail = [error](const std::string& why) {
        if (error != nullptr)
            *error = why;
        return false;
    };
    CKLSubSpace loaded;
    int32_t w = 0;
    int32_t h = 0;
    try {
        CFileSource source;
        source.OpenOrThrow(path);
        CArchive ar(source, kArchiveBufferSize, path);
        int32_t version = 0;
        ar >> version;
        if (version != kFileVersion)
            return fail("version " + std::to_string(version) + ", not " + std::to_string(kFileVersion));
        ar >> w >> h;
        loaded.Serialize(ar);
        // Leftover bytes mean that the file does not match the layout read here; when the source
        // cannot tell its length, the check is passed over.
        const std::optional<uint64_t> rest = ar.RemainingBytes();
        if (rest.has_value() && *rest != 0)
            return fail(std::to_string(*rest) + " bytes after the model");
    } catch (const CException& e) {
        return fail(e.what());
    } catch (const std::bad_alloc&) {
        return fail("model too large");
    }
    const std::string broken = CheckModel(w, h, loaded);
    if (!broken.empty())
        return fail(broken);
    width = w;
    height = h;
    model = loaded;
    name = BackgroundNameFromPath(path);
    return true;
}

// Needs a successful Load first, because width and height start at -1. The two scratch vectors are
// members, so calls on one generator must not run at the same time.
void CCorvelBackgroundGenerator::Generate(float level, CBmpImage* out) {
    // The divisor 6 - level must stay positive; NaN takes the lowest level.
    if (!(level >= kMinLevel))
        level = kMinLevel;
    if (level > kMaxLevel)
        level = kMaxLevel;
    // Runs from 5 at level 1 down to 1 at level 5, so a higher level spreads the coefficients
    // wider. With eigenvalue 4 the cut is at 6, and level 3 gives shape 3, thus a deviation of 2.
    const float shape = (kMaxLevel - level) + 1.0f;
    const int k = model.GetK();
    const CNFloatVector& eigenvalues = model.GetEigenvalues();
    coefficients.SetSize(k);
    coefficients.Fill(0.0f);
    // Eigenvalues descend while basis rows ascend: coefficient k-1-i meets eigenvalue i.
    for (int i = 0; i < k; ++i) {
        const float a = kCoefficientRange * std::sqrt(eigenvalues[i]);
        coefficients[k - 1 - i] = RandTruncatedGaussian(-a, a, shape);
    }
    model.BackProject(coefficients, projection);

    out->Create(width, height, 255);
    // The smaller of the two sizes bounds both buffers; pixels beyond it would keep the white set
    // by Create.
    const int count = std::min(model.GetDim(), out->pixelCount);
    const float* v = projection.GetData();
    uint8_t* pixels = out->pixels;
    for (int i = 0; i < count; ++i) {
        const float x = v[i];
        // Truncation toward zero, held to 0..255 (NaN gives 0).
        pixels[i] = x >= 255.0f ? 255 : (x > 0.0f ? static_cast<uint8_t>(x) : 0);
    }
}

// The array keeps ownership. The pointer survives further Add calls, since only the owning
// pointers move, but not RemoveAll. The message counts from 1, as the user does.
CCorvelBackgroundGenerator* CCorvelBackgroundGeneratorArray::GetAt(int i) const {
    if (i < 0 || i >= GetSize())
        throw std::invalid_argument("background generator " + std::to_string(i + 1) + " of " +
                                    std::to_string(GetSize()) + " loaded");
    return generators[static_cast<size_t>(i)].get();
}

int CCorvelBackgroundGeneratorArray::Add(std::unique_ptr<CCorvelBackgroundGenerator> generator) {
    generators.push_back(std::move(generator));
    return GetSize() - 1;
}

// Appends to what is already there, so a second call on the same folder adds its models again. A
// folder that cannot be opened counts as one without models.
int CCorvelBackgroundGeneratorArray::LoadFolder(const char* folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return 0;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;
        // A separate code, so that a failed type query drops this entry without ending the scan.
        std::error_code typeError;
        if (!it->is_regular_file(typeError))
            continue;
        const std::string fileName = it->path().filename().string();
        if (HasModelExtension(fileName))
            names.push_back(fileName);
    }
    // Name order, so that background numbers do not depend on the file system.
    std::sort(names.begin(), names.end());
    std::string base = folder;
    if (!base.empty() && base.back() != '/')
        base += '/';
    int added = 0;
    for (const std::string& fileName : names) {
        const std::string path = base + fileName;
        auto generator = std::make_unique<CCorvelBackgroundGenerator>();
        std::string error;
        // A skipped file takes no number: if the second of three files fails, the third becomes
        // background 2.
        if (!generator->Load(path.c_str(), &error)) {
            std::fprintf(stderr, "Background model \"%s\" skipped: %s\n", path.c_str(), error.c_str());
            continue;
        }
        Add(std::move(generator));
        ++added;
    }
    return added;
}

CCorvelBackgroundGeneratorArray* GetBackgroundGenerators() {
    return &g_BackgroundGenerators;
}

std::string GetProgramFolder() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    return exe.parent_path().string();
}

int LoadProgramFolderBackgrounds() {
    const std::string folder = GetProgramFolder();
    if (folder.empty())
        return 0;
    return GetBackgroundGenerators()->LoadFolder(folder.c_str());
}
