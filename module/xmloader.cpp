// XM loader: reads an Extended Module through the registered stream callbacks
// into the song model, and releases it again.
//
// What a loaded Module guarantees to the replayer and the mixer (the file
// format leaves these open; hostile files are held to them here):
//
//  - channelCount is 1..32. Files with 0 channels or more than 32 are refused.
//  - songLength is 1..256: a longer order list is cut to the 256 entries that
//    exist, and a length of 0 counts as 1, because the replayer plays order
//    position 0 in any case. Every order entry below songLength names a
//    pattern slot below patternSlotCount. Entries at songLength and beyond
//    are kept as in the file and may name slots that do not exist.
//  - restartPosition is below songLength; one outside the song becomes 0.
//  - Every pattern slot has rowCount 1..256 and non-null cells
//    (rowCount * channelCount). A file pattern of 0 rows becomes 64 empty
//    rows, like a pattern that the order list names but the file lacks; a
//    pattern of more than 256 rows, or a file of more than 256 patterns (the
//    order list can name only 256), is refused.
//  - Cell notes are 0, 1..96 or 255: the file's 97 becomes 255 (key-off) and
//    the undefined note bytes 98..254 become 0 (no note). Instruments are
//    0..128: 129..255 become 0.
//  - instrumentCount is at most 128, the highest number a cell can name;
//    instruments beyond it are not loaded.
//  - Envelope point counts are at most 12 (larger counts are cut to the 12
//    points the file stores). An envelope whose loop start or loop end point
//    is at or beyond its point count loses its loop flag. Sustain points are
//    kept as in the file; one at or beyond the point count is never reached.
//  - Every sample satisfies loopStart + loopLength <= length, and a sample
//    without a loop (loopMode 1) has loopStart 0 and loopLength = length. A
//    loop that starts at or beyond the end is dropped; one that runs past the
//    end is shortened to end with the sample. Every loaded sample has bits
//    16, and data is null exactly when length is 0. Slots at and beyond an
//    instrument's sampleCount point at silentSample.
//  - defaultBpm 0 becomes 125, the tracker's default: a BPM of 0 would make
//    the tick length infinite. A defaultBpm above 255 becomes 255 and a
//    defaultSpeed above 31 becomes 31, the most the song's own effects can
//    set: a header BPM of 65535 would make ticks of a frame or two, and the
//    scan of ten minutes of them would take seconds. defaultSpeed 0 is kept:
//    at speed 0 every tick starts a row, just as after F00.
//
// A file cut short inside the song header's fixed fields, a pattern header,
// pattern data, an instrument header or a sample header is refused. A file
// that ends inside sample data is loaded: the sample the file ends in keeps
// its length with the missing frames silent (but is never longer than the
// whole file could hold), and samples whose data would begin at or after the
// end of the file are loaded empty. Missing order-table bytes read as 0.
// Allocations are therefore bounded by the file's size: pattern cells need at
// least one byte each, and no sample frames are allocated that the file could
// not have filled.
//
// A refusal says why in one line (failWith), at the step that found it: what
// a pattern or instrument claims, or where inside it the file ends. Patterns
// and their rows are numbered from 0, as the order list and the pattern
// editors name them; instruments from 1, as pattern cells name them, and an
// instrument's samples from 1.
#include "module/xmloader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/failure.h"


namespace {

constexpr char xmSignature[] = "Extended Module: ";
constexpr int32_t signatureLength = 17;
constexpr int32_t songHeaderOffset = 60;
constexpr int32_t maxSongLength = 256;
constexpr int32_t maxFilePatterns = 256;
constexpr int32_t maxRows = 256;
constexpr int32_t missingPatternRows = 64;
constexpr int32_t maxInstruments = 128;
constexpr int32_t fileEnvelopePoints = 12;
constexpr int32_t sampleHeaderSize = 40;
constexpr uint16_t fallbackBpm = 125;
constexpr uint16_t maxBpm = 255;
constexpr uint16_t maxSpeed = 31;

constexpr uint8_t CellFlagged = 0x80;
constexpr uint8_t CellHasNote = 0x01;
constexpr uint8_t CellHasInstrument = 0x02;
constexpr uint8_t CellHasVolume = 0x04;
constexpr uint8_t CellHasEffect = 0x08;
constexpr uint8_t CellHasParam = 0x10;
constexpr uint8_t fileKeyOff = 97;
constexpr uint8_t modelKeyOff = 255;
constexpr uint8_t maxCellInstrument = 128;

constexpr uint8_t SampleForwardLoop = 0x01;
constexpr uint8_t SamplePingPongLoop = 0x02;
constexpr uint8_t Sample16Bit = 0x10;

// Reads through the module stream and remembers whether a read came up short,
// so that the header readers can tell a cut file from a whole one.
struct XmReader {
    ModuleStream* stream;
    int64_t fileSize;
    bool cut;
};

int64_t position(XmReader& reader) { return tellModuleStream(reader.stream); }
int64_t bytesLeft(XmReader& reader) { return reader.fileSize - position(reader); }

void seekTo(XmReader& reader, int64_t offset)
{
    // Offsets come from 32-bit header fields and may lie far past the end.
    offset = std::clamp<int64_t>(offset, 0, reader.fileSize);
    seekModuleStream(reader.stream, int32_t(offset), 0);
}

bool readBytes(XmReader& reader, void* destination, int32_t count)
{
    if (readModuleStream(destination, count, reader.stream) != count) reader.cut = true;
    return !reader.cut;
}

uint8_t readByte(XmReader& reader)
{
    uint8_t value = 0;
    readBytes(reader, &value, 1);
    return value;
}

uint16_t get16(const uint8_t* bytes) { return uint16_t(bytes[0] | bytes[1] << 8); }

uint32_t get32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

PatternCell readCell(XmReader& reader)
{
    PatternCell cell{};
    uint8_t first = readByte(reader);
    if (first & CellFlagged) {
        if (first & CellHasNote) cell.note = readByte(reader);
        if (first & CellHasInstrument) cell.instrument = readByte(reader);
        if (first & CellHasVolume) cell.volumeColumn = readByte(reader);
        if (first & CellHasEffect) cell.effectType = readByte(reader);
        if (first & CellHasParam) cell.effectParam = readByte(reader);
    } else {
        uint8_t rest[4]{};
        readBytes(reader, rest, 4);
        cell = PatternCell{first, rest[0], rest[1], rest[2], rest[3]};
    }
    if (cell.note == fileKeyOff) {
        cell.note = modelKeyOff;
    } else if (cell.note > fileKeyOff && cell.note != modelKeyOff) {
        cell.note = 0;   // no such note: the note-to-sample map has 96 entries
    }
    if (cell.instrument > maxCellInstrument) cell.instrument = 0;
    return cell;
}

bool makeEmptyPattern(Pattern& pattern, int32_t rows, int32_t channels, int32_t number)
{
    pattern.rowCount = rows;
    pattern.cells = static_cast<PatternCell*>(std::calloc(size_t(rows) * size_t(channels), sizeof(PatternCell)));
    if (!pattern.cells) return failWith("out of memory for the %d rows of pattern %d", int(rows), int(number));
    return true;
}

// number: the pattern's number in the file, from 0, as the order list names it.
bool loadPattern(XmReader& reader, Pattern& pattern, int32_t channels, int32_t number)
{
    uint8_t header[9];
    if (!readBytes(reader, header, sizeof header))
        return failWith("the file ends inside pattern %d's header", int(number));
    int32_t rows = get16(header + 5);
    uint16_t packedSize = get16(header + 7);
    if (rows > maxRows)
        return failWith("pattern %d claims %d rows; a pattern has 1 to %d", int(number), int(rows), int(maxRows));
    if (rows == 0) return makeEmptyPattern(pattern, missingPatternRows, channels, number);
    int64_t cellCount = int64_t(rows) * channels;
    // Every coded cell takes at least one byte; a pattern that claims more
    // cells than bytes remain is cut short.
    if (packedSize != 0 && cellCount > bytesLeft(reader))
        return failWith("the file ends inside pattern %d: %d rows of %d channels take %lld bytes at least, %lld are left",
                        int(number), int(rows), int(channels), static_cast<long long>(cellCount),
                        static_cast<long long>(bytesLeft(reader)));
    if (!makeEmptyPattern(pattern, rows, channels, number)) return false;
    if (packedSize == 0) return true;
    for (int64_t i = 0; i < cellCount; ++i) {
        pattern.cells[i] = readCell(reader);
        if (reader.cut) return failWith("the file ends inside row %d of pattern %d", int(i / channels), int(number));
    }
    return true;
}

void readEnvelope(EnvelopePoint* points, const uint8_t* bytes)
{
    for (int i = 0; i < fileEnvelopePoints; ++i) {
        points[i].tick = get16(bytes + 4 * i);
        points[i].value = get16(bytes + 4 * i + 2);
    }
}

uint8_t envelopeFlags(uint8_t flags, uint8_t& pointCount, uint8_t loopStart, uint8_t loopEnd)
{
    if (pointCount > fileEnvelopePoints) pointCount = fileEnvelopePoints;
    if (pointCount < 2) return 0;
    if (loopStart >= pointCount || loopEnd >= pointCount) flags &= uint8_t(~EnvelopeLoop);
    return flags;
}

// Offsets 29..240 of an instrument header that has samples.
void readInstrumentFields(Instrument& instrument, const uint8_t* h)
{
    std::memcpy(instrument.noteSampleMap, h + 33, sizeof instrument.noteSampleMap);
    readEnvelope(instrument.volumeEnvelope, h + 129);
    readEnvelope(instrument.panningEnvelope, h + 177);
    instrument.volumePointCount = h[225];
    instrument.panningPointCount = h[226];
    instrument.volumeSustain = h[227];
    instrument.volumeLoopStart = h[228];
    instrument.volumeLoopEnd = h[229];
    instrument.panningSustain = h[230];
    instrument.panningLoopStart = h[231];
    instrument.panningLoopEnd = h[232];
    instrument.volumeEnvelopeFlags = envelopeFlags(h[233], instrument.volumePointCount,
                                                   instrument.volumeLoopStart, instrument.volumeLoopEnd);
    instrument.panningEnvelopeFlags = envelopeFlags(h[234], instrument.panningPointCount,
                                                    instrument.panningLoopStart, instrument.panningLoopEnd);
    instrument.vibratoType = h[235];
    instrument.vibratoSweep = h[236];
    instrument.vibratoDepth = h[237];
    instrument.vibratoRate = h[238];
    instrument.fadeout = uint16_t(2 * get16(h + 239));
}

void readSampleHeader(Sample& sample, const uint8_t* h)
{
    sample.length = get32(h);
    sample.loopStart = get32(h + 4);
    sample.loopLength = get32(h + 8);
    sample.volume = h[12];
    sample.finetune = int8_t(h[13]);
    uint8_t type = h[14];
    sample.panning = h[15];
    sample.relativeNote = int8_t(h[16]);

    sample.loopMode = LoopNone;
    sample.bits = 8;
    if (type & SampleForwardLoop) sample.loopMode = LoopForward;
    if (type & SamplePingPongLoop) sample.loopMode = LoopPingPong;
    if (type & Sample16Bit) sample.bits = 16;
    if (sample.loopMode == LoopNone) {
        sample.loopStart = 0;
        sample.loopLength = sample.length;
    }
    if (sample.bits == 16) {
        sample.length >>= 1;
        sample.loopStart >>= 1;
        sample.loopLength >>= 1;
    }
    if (sample.loopLength == 0) {
        sample.loopStart = 0;
        sample.loopLength = sample.length;
        sample.loopMode = LoopNone;
    }
}

void dropLoop(Sample& sample)
{
    sample.loopStart = 0;
    sample.loopLength = sample.length;
    sample.loopMode = LoopNone;
}

// Keeps the loop inside the frames, so that neither the guard frame written
// below nor the mixer's loop wrap reaches past the sample.
void fitLoop(Sample& sample)
{
    if (sample.loopMode == LoopNone || sample.loopStart >= sample.length) {
        dropLoop(sample);
    } else if (uint64_t(sample.loopStart) + sample.loopLength > sample.length) {
        sample.loopLength = sample.length - sample.loopStart;
    }
}

bool loadSampleData(XmReader& reader, Sample& sample, int32_t instrumentNumber, int32_t sampleNumber)
{
    int64_t left = bytesLeft(reader);
    const int64_t bytesPerFrame = sample.bits / 8;
    if (left <= 0) {
        sample.length = 0;   // nothing of it is in the file
    } else {
        // A file cut inside this sample keeps the sample's length (the
        // missing frames stay silent), up to what the whole file could hold.
        int64_t frameLimit = reader.fileSize / bytesPerFrame;
        if (int64_t(sample.length) > frameLimit) sample.length = uint32_t(frameLimit);
    }
    if (sample.length == 0) {
        sample.bits = 16;
        dropLoop(sample);
        return true;
    }
    fitLoop(sample);
    int64_t stored = int64_t(sample.length) * bytesPerFrame;
    int32_t present = int32_t(std::min(stored, left));

    auto noMemory = [&] {
        return failWith("out of memory for the %lu frames of instrument %d's sample %d",
                        static_cast<unsigned long>(sample.length), int(instrumentNumber), int(sampleNumber));
    };
    sample.data = allocateSampleFrames(sample.length);
    if (!sample.data) return noMemory();
    if (sample.bits == 8) {
        auto* bytes = static_cast<int8_t*>(std::calloc(size_t(sample.length), 1));
        if (!bytes) return noMemory();
        readModuleStream(bytes, present, reader.stream);
        for (uint32_t i = 0; i < sample.length; ++i) sample.data[i] = int16_t(bytes[i] * 256);
        std::free(bytes);
        sample.bits = 16;
    } else {
        readModuleStream(sample.data, present, reader.stream);
        auto* bytes = reinterpret_cast<const uint8_t*>(sample.data);
        for (uint32_t i = 0; i < sample.length; ++i) sample.data[i] = int16_t(get16(bytes + 2 * i));
    }

    // Frames the file does not hold (a partial last frame among them) are
    // silence, not the last decoded value held on.
    uint32_t presentFrames = uint32_t(present / bytesPerFrame);
    uint16_t previous = 0;
    for (uint32_t i = 0; i < presentFrames; ++i) {
        previous = uint16_t(previous + uint16_t(sample.data[i]));
        sample.data[i] = int16_t(previous);
    }
    for (uint32_t i = presentFrames; i < sample.length; ++i) sample.data[i] = 0;

    uint32_t loopEnd = sample.loopStart + sample.loopLength;
    if (sample.loopMode == LoopPingPong) {
        sample.data[loopEnd] = sample.data[loopEnd - 1];
    } else if (sample.loopMode == LoopForward) {
        sample.data[loopEnd] = sample.data[sample.loopStart];
    }
    return true;
}

// number: the instrument's number from 1, as pattern cells name it; its
// samples are counted from 1 too.
bool loadInstrument(XmReader& reader, Instrument& instrument, int32_t number)
{
    int64_t start = position(reader);
    uint8_t h[241]{};
    if (!readBytes(reader, h, 29)) return failWith("the file ends inside instrument %d's header", int(number));
    uint32_t headerSize = get32(h);
    uint16_t sampleCount = get16(h + 27);
    std::memcpy(instrument.name, h + 4, sizeof instrument.name);
    if (sampleCount > maxSamplesPerInstrument)
        return failWith("instrument %d claims %d samples; an instrument has at most %d", int(number), int(sampleCount),
                        int(maxSamplesPerInstrument));
    instrument.sampleCount = sampleCount;
    for (Sample*& slot : instrument.samples) slot = &silentSample;
    if (sampleCount == 0) {
        seekTo(reader, start + headerSize);
        return true;
    }
    if (!readBytes(reader, h + 29, sizeof h - 29))
        return failWith("the file ends inside instrument %d's header", int(number));
    readInstrumentFields(instrument, h);
    seekTo(reader, start + headerSize);

    for (int i = 0; i < sampleCount; ++i) {
        uint8_t sampleHeader[sampleHeaderSize];
        // The slot is cleared first, so that a refusal part-way leaves only
        // samples of this instrument in the slots below sampleCount.
        instrument.samples[i] = nullptr;
        if (!readBytes(reader, sampleHeader, sampleHeaderSize))
            return failWith("the file ends inside instrument %d's sample %d", int(number), i + 1);
        auto* sample = static_cast<Sample*>(std::calloc(1, sizeof(Sample)));
        if (!sample) return failWith("out of memory for instrument %d's sample %d", int(number), i + 1);
        instrument.samples[i] = sample;
        readSampleHeader(*sample, sampleHeader);
        std::memcpy(sample->name, sampleHeader + 18, sizeof sample->name);
    }
    for (int i = 0; i < sampleCount; ++i) {
        if (!loadSampleData(reader, *instrument.samples[i], number, i + 1)) return false;
    }
    return true;
}

void releaseSongParts(Module* module)
{
    if (module->instruments) {
        for (int32_t i = 0; i < module->instrumentCount; ++i) {
            Instrument& instrument = module->instruments[i];
            for (int32_t s = 0; s < instrument.sampleCount && s < maxSamplesPerInstrument; ++s) {
                Sample* sample = instrument.samples[s];
                if (!sample || sample == &silentSample) continue;
                releaseSampleFrames(sample->data);
                std::free(sample);
            }
        }
        std::free(module->instruments);
    }
    if (module->patterns) {
        for (int32_t p = 0; p < module->patternSlotCount; ++p) std::free(module->patterns[p].cells);
        std::free(module->patterns);
    }
    std::free(module);
}

}  // namespace

bool loadXm(Module* module, ModuleStream* stream)
{
    XmReader reader{stream, 0, false};
    seekModuleStream(stream, 0, 2);
    reader.fileSize = tellModuleStream(stream);
    seekModuleStream(stream, 0, 0);

    char signature[signatureLength]{};
    readBytes(reader, signature, signatureLength);
    if (std::memcmp(signature, xmSignature, signatureLength) != 0) {
        // An empty stream over a missing resource has said so already.
        return failureReason()[0] != '\0' ? false : failWith("not an XM file");
    }

    module->initialGlobalVolume = 64;

    seekTo(reader, songHeaderOffset);
    uint8_t h[20];
    if (!readBytes(reader, h, sizeof h)) return failWith("the file ends inside the song header");
    // The order table may run past a very short file; what is missing reads as 0.
    readModuleStream(module->orderTable, sizeof module->orderTable, stream);

    uint32_t headerSize = get32(h);
    int32_t songLength = get16(h + 4);
    module->restartPosition = get16(h + 6);
    module->channelCount = get16(h + 8);
    int32_t filePatterns = get16(h + 10);
    module->instrumentCount = std::min<uint16_t>(get16(h + 12), maxInstruments);
    module->flags = get16(h + 14);
    module->defaultSpeed = get16(h + 16);
    module->defaultBpm = get16(h + 18);

    if (module->channelCount == 0 || module->channelCount > maxChannels)
        return failWith("%d channels, where a song has 1 to %d", int(module->channelCount), maxChannels);
    if (filePatterns > maxFilePatterns)
        return failWith("%d patterns, where a song has %d at most", int(filePatterns), int(maxFilePatterns));
    songLength = std::clamp(songLength, 1, maxSongLength);
    module->songLength = uint16_t(songLength);
    if (module->restartPosition >= module->songLength) module->restartPosition = 0;
    if (module->defaultBpm == 0) module->defaultBpm = fallbackBpm;
    module->defaultBpm = std::min(module->defaultBpm, maxBpm);
    module->defaultSpeed = std::min(module->defaultSpeed, maxSpeed);

    seekTo(reader, int64_t(songHeaderOffset) + headerSize);

    int32_t highest = 0;
    for (int32_t i = 0; i < songLength; ++i) highest = std::max<int32_t>(highest, module->orderTable[i]);
    module->referencedPatternCount = highest + 1;
    module->patternSlotCount = std::max(module->referencedPatternCount, filePatterns);
    module->patterns = static_cast<Pattern*>(std::calloc(size_t(module->patternSlotCount), sizeof(Pattern)));
    if (!module->patterns) return failWith("out of memory for the patterns");

    // Each step below says why it failed, where it knows most.
    for (int32_t p = 0; p < filePatterns; ++p) {
        if (!loadPattern(reader, module->patterns[p], module->channelCount, p)) return false;
    }
    for (int32_t p = filePatterns; p < module->referencedPatternCount; ++p) {
        if (!makeEmptyPattern(module->patterns[p], missingPatternRows, module->channelCount, p)) return false;
    }

    if (module->instrumentCount != 0) {
        module->instruments = static_cast<Instrument*>(std::calloc(module->instrumentCount, sizeof(Instrument)));
        if (!module->instruments) return failWith("out of memory for the instruments");
    }
    for (int32_t i = 0; i < module->instrumentCount; ++i) {
        if (!loadInstrument(reader, module->instruments[i], i + 1)) return false;
    }
    return true;
}

Module* loadModule(ModuleStream* stream)
{
    if (!stream) return nullptr;
    auto* module = static_cast<Module*>(std::calloc(1, sizeof(Module)));
    if (!module) {
        failWith("out of memory for the song");
        return nullptr;
    }
    if (loadXm(module, stream)) return module;
    releaseSongParts(module);
    return nullptr;
}

Module* loadModule(const StreamCallbacks& streams, const char* name)
{
    clearFailure();
    ModuleStream* stream = openModuleStream(streams, name);
    if (!stream) {
        // The stream says why where it can.
        if (failureReason()[0] == '\0') failWith("cannot open the song %s", name);
        return nullptr;
    }
    Module* module = loadModule(stream);
    closeModuleStream(stream);
    return module;
}

void releaseModule(Module* module)
{
    if (module) releaseSongParts(module);
}
