#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/kl/CKLSubSpace.h"
#include "foundation/linalg/CNFloatVector.h"
#include "platform/archive/CObject.h"

class CBmpImage;

// One background model: a Karhunen-Loeve model of background images of width x height
// pixels, loaded from a .cvb file (int32 version 1, int32 width, int32 height, then the
// model stream).
class CCorvelBackgroundGenerator : public CObject {
  public:
    static constexpr int kFileVersion = 1;

    CCorvelBackgroundGenerator() = default;
    ~CCorvelBackgroundGenerator() override = default;

    // Reads and checks a .cvb file and sets the name from the file title. On failure the
    // reason goes to *error (when given) and false is returned.
    bool Load(const char* path, std::string* error = nullptr);
    // One random background image: coefficient k-1-i is a Gaussian draw of deviation
    // 3 sqrt(eigenvalue i) / (6 - level), cut at 3 sqrt(eigenvalue i). level is held to 1..5.
    void Generate(float level, CBmpImage* out);
    const std::string& GetName() const { return name; }

    int width = -1;
    int height = -1;
    CKLSubSpace model;
    std::string name;

  private:
    CNFloatVector coefficients;
    CNFloatVector projection;
};

// The display name of a model file: its title in lower case with a capital first letter.
std::string BackgroundNameFromPath(const std::string& path);

// The owning array of background generators; number i + 1 in the user interface and in the
// engine's bkType is element i.
class CCorvelBackgroundGeneratorArray {
  public:
    CCorvelBackgroundGeneratorArray() = default;
    ~CCorvelBackgroundGeneratorArray() = default;
    CCorvelBackgroundGeneratorArray(const CCorvelBackgroundGeneratorArray&) = delete;
    CCorvelBackgroundGeneratorArray& operator=(const CCorvelBackgroundGeneratorArray&) = delete;

    int GetSize() const { return static_cast<int>(generators.size()); }
    // Throws std::invalid_argument for an index outside the array.
    CCorvelBackgroundGenerator* GetAt(int i) const;
    int Add(std::unique_ptr<CCorvelBackgroundGenerator> generator);
    void RemoveAll() { generators.clear(); }

    // Loads every *.cvb file of the folder in name order and returns how many were added; a
    // file that fails is skipped with a message on the standard error stream.
    int LoadFolder(const char* folder);

  private:
    std::vector<std::unique_ptr<CCorvelBackgroundGenerator>> generators;
};

// The global array, filled once at start-up.
extern CCorvelBackgroundGeneratorArray g_BackgroundGenerators;
CCorvelBackgroundGeneratorArray* GetBackgroundGenerators();

// The folder of the running program (from /proc/self/exe); empty when unknown.
std::string GetProgramFolder();
// Start-up: loads the program folder's models into the global array.
int LoadProgramFolderBackgrounds();
