// Objects in the archive's forms: class-tagged objects (models, model arrays, vector sets),
// and the matrices and vectors inside them. The first byte picks the form.
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include "foundation/kl/CKLSubSpace.h"
#include "foundation/linalg/CNFloatMatrix.h"
#include "foundation/linalg/CNFloatVector.h"
#include "foundation/linalg/CNFloatVectorSet.h"
#include "fuzz/FuzzTarget.h"
#include "platform/archive/CArchive.h"
#include "platform/archive/CByteSource.h"
#include "platform/archive/CException.h"
#include "platform/io/CByteSink.h"

namespace {

enum class EForm { taggedObject, matrix, vector, model, vectorSet, count };

// Loads one object of the form from the bytes; null when the archive refuses them.
// consumed gives the bytes the load took.
struct SLoaded {
    std::unique_ptr<CObject> object;
    CNFloatMatrix matrix;
    CNFloatVector vector;
    bool ok = false;
    size_t consumed = 0;
};

void Load(EForm form, const uint8_t* data, size_t size, SLoaded& out) {
    CMemorySource source(data, size);
    CArchive ar(source);
    try {
        switch (form) {
            case EForm::taggedObject:
                out.object = ar.ReadOwnedObject(nullptr);
                break;
            case EForm::matrix:
                out.matrix.Serialize(ar);
                break;
            case EForm::vector:
                out.vector.Serialize(ar);
                break;
            case EForm::model:
                out.object = std::make_unique<CKLSubSpace>();
                out.object->Serialize(ar);
                break;
            case EForm::vectorSet:
                out.object = std::make_unique<CNFloatVectorSet>();
                out.object->Serialize(ar);
                break;
            case EForm::count:
                return;
        }
    } catch (const CException&) {
        return;
    }
    out.ok = true;
    out.consumed = size - static_cast<size_t>(*ar.RemainingBytes());
}

std::vector<uint8_t> Store(EForm form, SLoaded& loaded) {
    CMemorySink sink;
    {
        CArchive ar(sink);
        switch (form) {
            case EForm::taggedObject:
                ar << static_cast<const CObject*>(loaded.object.get());
                break;
            case EForm::matrix:
                loaded.matrix.Serialize(ar);
                break;
            case EForm::vector:
                loaded.vector.Serialize(ar);
                break;
            case EForm::model:
            case EForm::vectorSet:
                loaded.object->Serialize(ar);
                break;
            case EForm::count:
                break;
        }
        ar.Close();
    }
    FUZZ_CHECK(sink.Ok());
    return sink.Bytes();
}

}  // namespace

CORVEL_FUZZ_TARGET(ArchiveObject) {
    if (size < 1)
        return false;
    const auto form = static_cast<EForm>(data[0] % static_cast<int>(EForm::count));
    SLoaded first;
    Load(form, data + 1, size - 1, first);
    if (!first.ok)
        return false;
    // Stored again, the object reads back and stores to the same bytes.
    const std::vector<uint8_t> stored = Store(form, first);
    SLoaded second;
    Load(form, stored.data(), stored.size(), second);
    FUZZ_CHECK(second.ok && second.consumed == stored.size());
    FUZZ_CHECK(Store(form, second) == stored);
    // Matrices and vectors have one form: the bytes read are the bytes stored.
    if (form == EForm::matrix || form == EForm::vector)
        FUZZ_CHECK(stored == std::vector<uint8_t>(data + 1, data + 1 + first.consumed));
    return true;
}
