#pragma once

// Shared pieces of the reader fuzz targets. The readers take paths, so every
// input is written to files in a folder of the fuzzing process's own; an input
// that stands for several files holds them one after another, split at
// kPartSeparator.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace feln_fuzz
{

inline constexpr char kPartSeparator[] = "\n--FELN-PART--\n";

/// The input cut at every separator, at most maxParts pieces (the last keeps
/// the rest).
std::vector<std::string> splitParts(const uint8_t* data, std::size_t size, std::size_t maxParts);
std::string joinParts(const std::vector<std::string>& parts);

/// This process's scratch folder (made on first use, removed at exit): under
/// TMPDIR when it is set, otherwise in memory (/dev/shm) where it can be.
const std::filesystem::path& scratchFolder();
/// A folder inside it, emptied.
std::filesystem::path freshScratch(const std::string& name);
/// The folder the inputs are written to: made once, its files overwritten by
/// each input (writeInputFiles removes those the input does not write).
const std::filesystem::path& inputFolder();
/// Writes the named files into inputFolder() and removes every other file there.
void writeInputFiles(const std::vector<std::pair<std::string, std::string>>& files);
void writeBytes(const std::filesystem::path& path, const std::string& bytes);
std::string readBytes(const std::filesystem::path& path);

/// Writes an input that stands for one volume as "<stem>.nii", or as the pair
/// "<stem>.hdr" and "<stem>.img" when it holds two parts; returns the path to
/// open (the ".nii" or the ".hdr").
std::string writeVolumeInput(const uint8_t* data, std::size_t size, const std::string& stem);

/// A volume seed: `write` writes the volume at the path it is given, a ".nii"
/// or, with `pair`, a ".hdr" whose ".img" lies beside it; the input is that
/// file, or the two joined as writeVolumeInput splits them.
std::string volumeSeed(bool pair, const std::function<void(const std::string& path)>& write);

/// Sends the readers' standard output and error lines nowhere, through one
/// stream buffer that keeps nothing and that the readers' worker threads may
/// write at the same time (the sanitizers and libFuzzer write to file
/// descriptor 2 themselves, which stays open).
void silenceReaders();

/// When FELN_FUZZ_WRITE_SEEDS names a folder, writes the target's seed inputs
/// there as files and ends the process; returns otherwise.
void writeSeedsIfAsked(const std::function<std::vector<std::string>()>& seeds);

/// What every target's LLVMFuzzerInitialize does: the seeds when asked, then
/// silent readers.
void initializeTarget(const std::function<std::vector<std::string>()>& seeds);

} // namespace feln_fuzz
