/* fernhollow/xm.h: XM songs rendered to PCM by Fernhollow's replayer and
 * mixer, the sound the show hands its sound device.
 *
 * A player is an opaque handle that owns everything that plays one song.
 * Use each player from one thread at a time; different players may be used
 * from different threads at once. Nothing here keeps a pointer the caller
 * passed in once the call returns, but for the tick observer's context
 * (fhxm_set_tick_observer), which is handed back to the observer and never
 * read; nothing hands out memory the caller must free, except the player
 * itself (fhxm_close).
 *
 * No C++ exception leaves a function here. A function that fails for want
 * of memory returns its failure (null or -1) with a reason that begins
 * "out of memory", and the player it was given stays usable. Every pointer
 * and every enumerated argument is checked: a bad one gives the function's
 * failure with a reason naming it (the functions without a result ignore
 * it).
 *
 * Where a song ends: at the first row start that comes back to an order
 * position and row already played (other than by a pattern loop), or after
 * so many passes through that repeat (fhxm_set_repeat_count), or at a frame
 * limit, by default ten minutes (fhxm_set_end).
 *
 * Records marked "caller's" are owned by the caller and filled by the
 * library; their first field, size, is set by the caller to the record's
 * size (sizeof), and the library fills only what fits in it. New fields only
 * ever go at a record's end, so a program built against an older header
 * keeps working with a newer library.
 *
 * Compiles as C99 and as C++. Link with `pkg-config --cflags --libs
 * fernhollow-xm`. */
#ifndef FERNHOLLOW_XM_H
#define FERNHOLLOW_XM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The number in the shared library's SONAME (libfernhollow-xm.so.1): it
 * changes only when a program built against an older header would break. */
#define FHXM_ABI_VERSION 1

/* The version of this header, the project's. fhxm_version() tells the
 * library's at run time, as (major << 16) | (minor << 8) | patch, so that a
 * program built against a newer header can tell which record fields an
 * older library of the same ABI fills. */
#define FHXM_VERSION_MAJOR 1
#define FHXM_VERSION_MINOR 0
#define FHXM_VERSION_PATCH 0
int fhxm_version(void);

/* The show's rate; at it the PCM is exactly what the show's device gets. */
#define FHXM_SHOW_RATE 44100
#define FHXM_LOWEST_RATE 8000
#define FHXM_HIGHEST_RATE 192000
/* How long a song plays at most unless fhxm_set_end says otherwise. */
#define FHXM_DEFAULT_LIMIT_SECONDS 600

typedef struct fhxm_player fhxm_player;

/* Caller's. The song as it plays from the player's start order up to its
 * end (as fhxm_set_end sets it). */
typedef struct fhxm_song_info {
    size_t size;            /* set by the caller: sizeof(fhxm_song_info) */
    char title[21];         /* the header's, printable ASCII, trailing blanks cut */
    int channels;
    int orders;             /* positions in the order list */
    int restart_order;      /* the header's restart position */
    int rate;               /* frames per second the player renders */
    int start_order;        /* where the player starts */
    long long frames;       /* frames a render from the start hands out */
    int repeats;            /* 1: the song comes back to a row already played, at ... */
    int repeat_order;       /* ... this order position (-1 when it does not) */
    int repeat_row;         /* ... and this row */
    char tracker[21];       /* the header's tracker name, cleaned as the title */
    int instruments;        /* 1 to instruments, as patterns name them */
    int samples;            /* all samples over all instruments */
    int patterns;           /* the header's count */
    int linear_frequencies; /* 1: the linear frequency table, 0: Amiga periods */
    int default_speed;      /* ticks a row at the start, as loaded */
    int default_bpm;        /* BPM at the start, as loaded (a header's 0 plays as 125) */
} fhxm_song_info;

/* Caller's. Where the render is: the last tick the replayer ran, which may
 * lie up to one block (20 ms) ahead of the last frame handed out. The frame
 * counts on the song's time: after a seek or a start on the way it goes on
 * from the frame sought. */
typedef struct fhxm_position {
    size_t size;            /* set by the caller: sizeof(fhxm_position) */
    long long frame;        /* the next frame handed out, from the start */
    int order;
    int pattern;
    int row;
    int tick;               /* within its row, 0 for the row's first */
    int speed;              /* ticks a row */
    int tempo;              /* BPM */
    int ended;              /* 1 once the song has ended */
} fhxm_position;

/* Caller's. What a channel shows at the last tick. */
typedef struct fhxm_channel {
    size_t size;            /* set by the caller: sizeof(fhxm_channel) */
    int note;               /* 0-based: 0 is C-0 */
    int instrument;         /* 1-based, as the pattern names it */
    int volume;             /* 0..64 as slides and the volume column set it;
                               a sample's own volume or a Cxx above C40 sets up
                               to 255, and the voice plays it as it stands */
    int period;
    int panning;            /* 0..255, 128 the centre: the channel's, clamped as
                               its voice takes it (a panning envelope moves the
                               voice from there) */
    int level;              /* a rough level of what it sends out, 0..255 */
} fhxm_channel;

/* The library's, valid during the observer's call only. */
typedef struct fhxm_tick {
    long long frame;        /* the tick's first frame, from the start */
    int tick;               /* within its row, 0 for the row's first */
    int order;
    int pattern;
    int row;
} fhxm_tick;

/* Called for every tick before the end, right after the tick ran, on the
 * thread that renders. It may read the player (fhxm_get_channel,
 * fhxm_get_position) but not render, start or close it. */
typedef void (*fhxm_tick_observer)(const fhxm_player* player, const fhxm_tick* tick, void* context);

/* Loads an XM song from `size` bytes at `data` (read during the call only:
 * the caller keeps and frees them) to render at `rate` frames a second,
 * 8000 to 192000. At 44100 the PCM is the show's, bit for bit; at another
 * rate a song lasts as long within one tick. The player starts at order 0.
 * Returns a player the caller frees with fhxm_close, or null when the song
 * is refused, the rate is out of range, `data` is null with a size above 0,
 * or memory runs out, with the reason in fhxm_last_error(). */
fhxm_player* fhxm_open(const void* data, size_t size, int rate);

/* The reason of this thread's last refusal, one line without a newline, as
 * the tools print it; "" when there was none. The text belongs to the
 * library and stays until this thread's next call into it. */
const char* fhxm_last_error(void);

/* Frees the player and everything it holds. Null is ignored. */
void fhxm_close(fhxm_player* player);

/* Renders up to `frames` frames of interleaved stereo (left, right) 16-bit
 * PCM into `stereo`, which holds 2 * frames values (null when frames is 0).
 * Returns the frames written: `frames` while the song plays, fewer at its
 * end, 0 after it; -1 when the player cannot render (null player, frames
 * below 0, a null `stereo` with frames above 0, out of memory at the first
 * render of a start), with the reason in fhxm_last_error(). After a -1 for
 * want of memory the next render begins at the start again. */
long fhxm_render_s16(fhxm_player* player, int16_t* stereo, long frames);

/* The same sound as floats before the conversion to 16 bits, on the 16-bit
 * scale (32767 is full scale; louder values are clamped only by the
 * conversion). Returns as fhxm_render_s16. fhxm_float_to_s16 turns them
 * into what fhxm_render_s16 hands out, bit for bit: rounded half to even,
 * clamped to -32768..32767; with either pointer null or frames 0 or below it
 * does nothing. */
long fhxm_render_float(fhxm_player* player, float* stereo, long frames);
void fhxm_float_to_s16(int16_t* stereo_out, const float* stereo_in, long frames);

/* Fills the caller's `info`. Returns 0, or -1 when the player or info is
 * null or info->size is below offsetof(fhxm_song_info, title) + 21 (the
 * size field and the title), with the reason in fhxm_last_error(). */
int fhxm_get_info(const fhxm_player* player, fhxm_song_info* info);

/* How fhxm_start takes an order. */
#define FHXM_START_FRESH 0   /* a start of its own there */
#define FHXM_START_ON_THE_WAY 1 /* as the song reaches it playing from its last fresh start */

/* Starts again at row 0 of order position `order`. FHXM_START_FRESH: with
 * the play state a fresh start has; the song then ends where it repeats
 * from there, at most at the limit, and this start is the one later starts
 * on the way, seeks and fhxm_row_frame are measured from.
 * FHXM_START_ON_THE_WAY: a seek (fhxm_seek_frame) to the frame at which the
 * song, played from its last fresh start, first reaches `order`: tempo,
 * speed, volumes and sounding notes as they are there, and it ends where it
 * ends played through; fhxm_get_info then reports `order` as the start and
 * the frames from there to the end. An order it never reaches that way, or
 * any order while the song plays on past its repeat, is started as a start
 * of its own (as FHXM_START_FRESH, without becoming the start later ones
 * are measured from). Returns 0, or -1 when the player is null, `order` is
 * outside the song's order list, `how` is neither of the two above, or the
 * scan runs out of memory, with the reason in fhxm_last_error(). */
int fhxm_start(fhxm_player* player, int order, int how);

/* Where the song ends from now on: at its repeat when `at_repeat` is 1, and
 * at most after `limit_frames` frames (0 or more). With `at_repeat` 0 it
 * plays on past its repeat, as the replayer does (from its last order on at
 * the restart position), to the limit. Then starts again at row 0 of the
 * order the player last started at (its last fresh start, or the start of
 * its own that a start on the way fell back to) as FHXM_START_FRESH does:
 * that start is the one later starts on the way, seeks and fhxm_row_frame
 * are measured from. Returns 0, or -1 when the player is null, the
 * limit negative, `at_repeat` neither 0 nor 1, or the scan runs out of
 * memory (the end then stays as it was), with the reason in
 * fhxm_last_error(). */
int fhxm_set_end(fhxm_player* player, int at_repeat, long long limit_frames);

/* Lets the song play through its repeat point `count` more times before it
 * ends: after the repeat it plays the same rows again, and ends where it
 * comes back there the last time. 0, the default, ends it at its repeat;
 * -1 plays on to fhxm_set_end's limit, which bounds every count. With
 * fhxm_set_end's at_repeat 0 it plays on to the limit whatever the count.
 * fhxm_song_info's frames then tells the length with the repeats (the limit,
 * for -1), and seeks and starts on the way measure on that render. The
 * render goes on from the frame it has reached (a song already past its new
 * end has ended); the count is kept across starts and seeks. Returns 0, or
 * -1 when the player is null, `count` is below -1, or the scan runs out of
 * memory (the count then stays as it was), with the reason in
 * fhxm_last_error(). */
int fhxm_set_repeat_count(fhxm_player* player, int count);

/* The frame at which the song, from its last fresh start, first reaches
 * row 0 of `order`: fhxm_row_frame(player, order, 0); -1 when it never does
 * before its end or `order` is outside the song, and -1 with the reason in
 * fhxm_last_error() for a null player. */
long long fhxm_order_frame(const fhxm_player* player, int order);

/* The frame at which the song, played from its last fresh start, first
 * reaches row `row` of order position `order`; -1 when it never does before
 * its end, and -1 with the reason in fhxm_last_error() when the player is
 * null, `order` lies outside the song's order list or `row` outside 0..255. */
long long fhxm_row_frame(const fhxm_player* player, int order, int row);

/* Goes to frame `frame` of the render from the player's start (its last
 * fresh start): the frames handed out from now on are, byte for byte, the
 * frames that render hands out from `frame` on, at every rate, and the song
 * ends where that render ends. The position's frame then reads `frame`, or
 * the end's frame where `frame` lies past it. A frame at or past the end
 * leaves the player ended. The player keeps the
 * play state every few seconds of the song from its scan, so a seek costs
 * at most about what rendering a second of sound costs. fhxm_get_info then
 * describes that render again (its start order, its frames from its start).
 * Returns 0, or -1 when the player is null or `frame` is negative, with the
 * reason in fhxm_last_error(). */
int fhxm_seek_frame(fhxm_player* player, long long frame);

/* Fills the caller's `position`. Returns 0, or -1 when the player or
 * position is null or position->size is below
 * offsetof(fhxm_position, frame) + sizeof(long long), with the reason in
 * fhxm_last_error(). */
int fhxm_get_position(const fhxm_player* player, fhxm_position* position);

/* Fills the caller's `view` for channel `channel`, 0 to the song's
 * channels - 1. Before the first tick of a render it shows no note and
 * the centre panning. Returns 0, or -1 on a channel outside the song, or
 * when the player or view is null or view->size is below
 * offsetof(fhxm_channel, note) + sizeof(int), with the reason in
 * fhxm_last_error(). */
int fhxm_get_channel(const fhxm_player* player, int channel, fhxm_channel* view);

/* Calls `observer` with `context` for every tick from the next render on;
 * null stops it. The player keeps `context` until the observer is replaced
 * or the player closed, and only hands it back; a null player is ignored. */
void fhxm_set_tick_observer(fhxm_player* player, fhxm_tick_observer observer, void* context);

/* The listener's controls. Each takes effect within one block (20 ms) of
 * the call; set before a render, it holds from the first frame. They are
 * kept across starts (fhxm_start, fhxm_set_end) and seeks, for the life of
 * the player. Each returns 0, or -1 when the player is null or an argument
 * is out of range, with the reason, naming the argument, in
 * fhxm_last_error(). */

/* Mutes channel `channel` (0 to the song's channels - 1) when `muted` is not
 * 0, or lets it be heard again. A muted channel goes on playing, so its
 * effects still act on the song (tempo, jumps, global volume), but its
 * voices are not heard: they fade out over the mixer's usual ramp (about
 * 3 ms), so a mute never clicks. */
int fhxm_set_channel_mute(fhxm_player* player, int channel, int muted);

/* The volume of channel `channel` in percent of the song's own, 0 to 200;
 * 100 by default. Changes ramp as a mute does. */
int fhxm_set_channel_volume(fhxm_player* player, int channel, int percent);

/* The gain of the whole mix in millibel (hundredths of a decibel), -10000 to
 * +1200; 0 by default. Applied to the floats before the conversion to 16
 * bits (fhxm_render_float hands them out with it), so 0 gives the PCM as
 * without it, bit for bit; louder values are clamped by the conversion. */
int fhxm_set_gain(fhxm_player* player, int millibel);

/* The stereo separation in percent, 0 (mono: left equal to right) to 200
 * (each side's difference from the middle doubled); 100 by default, which
 * gives the PCM as without it, bit for bit. */
int fhxm_set_stereo_separation(fhxm_player* player, int percent);

/* Copies the name of instrument `instrument` (1 to the song's instruments,
 * as patterns name them) into `name`, cleaned as the title is, cut to fit
 * and always ended by a zero within `size` bytes (23 hold any name).
 * Returns 0, or -1 when the player or name is null, size is 0 or the
 * instrument is not in the song, with the reason in fhxm_last_error(). */
int fhxm_get_instrument_name(const fhxm_player* player, int instrument, char* name, size_t size);

/* The same for sample `sample` (0 to its count - 1) of instrument
 * `instrument` (1-based). */
int fhxm_get_sample_name(const fhxm_player* player, int instrument, int sample, char* name, size_t size);

/* Reads the file at `path` and opens it as fhxm_open does. Returns null
 * when the file cannot be read, with the path and the system's reason in
 * fhxm_last_error() ("cannot open x.xm: No such file or directory"), when
 * it holds more than 256 MiB (no song comes near; an endless device such as
 * /dev/zero is refused there), or when the song is refused, with the path
 * and the loader's reason. */
fhxm_player* fhxm_open_file(const char* path, int rate);

#ifdef __cplusplus
}
#endif

#endif
