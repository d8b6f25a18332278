#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "batch/params/SBatchParameterBlock.h"
#include "platform/archive/CException.h"

class CArchive;

// The job protocol between a generation server and its clients, message by message. Every
// reader takes an archive over the peer's bytes and validates what it reads: a value that
// cannot be right raises CProtocolException, a stream that ends early the archive's
// end-of-file exception.

inline constexpr uint16_t kDefaultJobPort = 27987;
inline constexpr uint8_t kReadyByte = 1;
// What a server accepts from a client.
inline constexpr size_t kMaxVersionLength = 255;
inline constexpr size_t kMaxFileNameLength = 300;
inline constexpr uint32_t kMaxJobFileLength = 256u * 1024 * 1024;
inline constexpr size_t kMaxJobLogLength = 16u * 1024 * 1024;

// A peer broke the protocol; the message says how.
class CProtocolException : public CException {
  public:
    using CException::CException;
};

struct SGeometryIndices {
    int32_t areaIndex = 0;
    int32_t resolutionIndex = 0;
};

// A job: a finger number above 0 and its seed; a finger number of 0 or less ends the jobs.
struct SJob {
    int32_t finger = 0;
    int32_t seed = 0;
    bool IsEnd() const { return finger <= 0; }
};

struct SJobFileHeader {
    std::string name;
    uint32_t length = 0;
};

// Client to server.
void WriteVersion(CArchive& ar, std::string_view version);
std::string ReadVersion(CArchive& ar);
void WriteReady(CArchive& ar);
// Anything but the ready byte is refused.
void ReadReady(CArchive& ar);
void WriteFileCount(CArchive& ar, int32_t count);
// The count must be the one the job produces.
int32_t ReadFileCount(CArchive& ar, int32_t expected);
void WriteFileHeader(CArchive& ar, std::string_view name, uint32_t length);
// A name of at most kMaxFileNameLength characters and a length of at most kMaxJobFileLength;
// the file's bytes follow.
SJobFileHeader ReadFileHeader(CArchive& ar);
void WriteJobLog(CArchive& ar, std::string_view log);
std::string ReadJobLog(CArchive& ar);

// Server to client.
void WriteGeometry(CArchive& ar, SGeometryIndices geometry);
// Indices outside 0..2 are refused.
SGeometryIndices ReadGeometry(CArchive& ar);
void WriteParameterBlock(CArchive& ar, const SBatchParameterBlock& block);
// A stream shorter than the block raises the generic archive exception; a block that cannot
// drive a run in the geometry is refused.
SBatchParameterBlock ReadParameterBlock(CArchive& ar, SGeometryIndices geometry);
// The end marker is the finger number alone.
void WriteJob(CArchive& ar, SJob job);
SJob ReadJob(CArchive& ar);

// The names of the files a job of the block produces, in the order they are sent.
std::vector<std::string> JobFileNames(const SBatchParameterBlock& block, int32_t finger);
// Why a job's log text cannot be the log of that job; empty when it can: one line per
// impression in order, each starting with the finger number, the seed (unsigned) and the
// impression number, tab-separated, with no control characters but tabs.
std::string JobLogError(std::string_view log, const SBatchParameterBlock& block, SJob job);
