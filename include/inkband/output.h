/*
 * inkband - raster output module for inkjet printers.
 *
 * This header is the whole public interface: fourteen C functions, the host's
 * records they read and the output list they hand back. It compiles as C (C11)
 * and as C++.
 *
 * How a host drives a job
 * -----------------------
 *   OutputContext* ctx;                           handle variable of the host
 *   OutputOpen(&ctx);                             512 on success
 *   OutputInitTwo(&ctx, &params, sizeof params);  once: states the print mode
 *   for each page:
 *     OutputInitPart(&ctx, &params);              page set-up
 *     for each raster row with ink, in increasing y:
 *       OutputProduceThree(&ctx, &row, &list);    list = next stretch of stream
 *       ... write list->items[0 .. list->count-1] in order ...
 *       OutputCompleteThree(&ctx);                pieces may be reused now
 *     OutputFlushThree(&ctx, &list);  write it;  OutputCompleteThree(&ctx);
 *   OutputClose(&ctx);
 *
 * Every function except OutputOpen takes the ADDRESS of the host's handle
 * variable, not the handle. A handle variable holding NULL means "no context".
 * Null pointers: each function says which of its pointer arguments may be
 * NULL ("Null:"); the others must point to valid records and are not checked.
 *
 * Results are signed 16-bit codes (OutputOpen alone returns 32 bits). A failing
 * call changes nothing unless its description says otherwise: the call
 * sequence stays where it was and the call may be retried.
 *
 * Output is never copied into host memory: an output list's pieces point into
 * the context's own buffers and stay valid, unchanged, until the next
 * OutputCompleteThree or OutputClose on that context.
 *
 * Threads: a context must be driven by one thread at a time. Distinct contexts
 * share no writable state and may run on distinct threads concurrently.
 */
#ifndef INKBAND_OUTPUT_H
#define INKBAND_OUTPUT_H

#include <stddef.h>
#include <stdint.h>

/* ---- Version ------------------------------------------------------------ */
/* The library's release. The soname's number is INKBAND_VERSION_MAJOR: a
 * change of major version is a change of the ABI below. INKBAND_VERSION_NUMBER
 * compares releases: (major * 100 + minor) * 100 + patch. */
#define INKBAND_VERSION_MAJOR 0
#define INKBAND_VERSION_MINOR 1
#define INKBAND_VERSION_PATCH 0
#define INKBAND_VERSION_NUMBER \
  ((INKBAND_VERSION_MAJOR * 100 + INKBAND_VERSION_MINOR) * 100 + INKBAND_VERSION_PATCH)
#define INKBAND_VERSION_STRING "0.1.0"

#if defined(_WIN32)
#  define INKBAND_API /* the DLL's module-definition file names the exports */
#elif defined(__GNUC__)
#  define INKBAND_API __attribute__((visibility("default")))
#else
#  define INKBAND_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Result codes ------------------------------------------------------- */

#define INKBAND_OK             0      /* success */
#define INKBAND_OPEN_OK        512    /* OutputOpen succeeded (32-bit result) */
#define INKBAND_OPEN_FAILED    (-32256) /* OutputOpen: null address or out of memory */
#define INKBAND_NO_CONTEXT     (-128) /* no context, or a legacy entry */
#define INKBAND_REFUSED        (-128) /* bad parameters, a refused row, a feed
                                         outside direct mode (the same value as
                                         INKBAND_NO_CONTEXT: the two are told
                                         apart by the call, not the code) */
#define INKBAND_NO_MEMORY      (-108) /* an allocation failed; nothing changed */
#define INKBAND_OUT_OF_ORDER   (-256) /* not allowed in the current call state */
#define INKBAND_NOT_OFFERED    (-1)   /* not offered by the current call sequence,
                                         or OutputInitTwo after the first */

/* ---- Records ------------------------------------------------------------ */

/* Opaque per-job state, created by OutputOpen and released by OutputClose. */
typedef struct OutputContext OutputContext;

/*
 * The host's job parameters: a 480-byte record of which the module reads the
 * little-endian signed 16-bit fields named below and never writes any.
 * Six of them select the print mode (see `inkband modes` for the 162 usable
 * combinations); every other byte is the host's own.
 */
typedef struct PrintParams {
    int16_t reserved00;
    int16_t classCode;      /* 0x02: printer class code */
    uint8_t reserved04[12];
    int16_t selectorD;      /* 0x10: 0 or 1 */
    uint8_t reserved12[8];
    int16_t directFlag;     /* 0x1A: 1 = direct mode (pages end with a feed) */
    uint8_t reserved1C[66];
    int16_t levelCode;      /* 0x5E: 15, 10, 5 or 0 */
    uint8_t reserved60[8];
    int16_t selectorC;      /* 0x68: 1 */
    int16_t selectorB;      /* 0x6A: 0 or 1 */
    int16_t selectorA;      /* 0x6C: 0, 1 or 2 */
    uint8_t reserved6E[18];
    int16_t lineWidth;      /* 0x80: pixels per raster row of the page, >= 0 */
    uint8_t reserved82[350];
} PrintParams;

/*
 * One source plane of a raster row. Pixels are packed most significant bits
 * first at the plane's depth (1, 2 or 4 bits, from the print mode). The live
 * pixels are start .. width - rightMargin - 1; the host's buffer must hold the
 * bytes 0 .. (width - rightMargin - 1) / pixels-per-byte. A NULL data, or
 * start == width, marks the plane as blank in this row.
 */
typedef struct RasterPlane {
    uint8_t* data;          /* 0: packed pixels, or NULL */
    int16_t width;          /* 8: pixels in the row, right margin included */
    int16_t start;          /* 10: first live pixel */
    int16_t rightMargin;    /* 12: pixels at the right end that are not live */
    int16_t reserved;       /* 14: not read */
} RasterPlane;

/*
 * One raster row. Only the first N plane entries are read, N being the number
 * of planes the print mode's ink set delivers (4, 1, 4, 5, 5 or 5 for ink sets
 * 1 to 6), so a host may pass a record of 8 + 16 * N bytes.
 * For ink set 6 the module writes into the planes' data while the call runs
 * (it clears the bytes before the live range and the pixels around the inked
 * span); those bytes must be writable.
 */
typedef struct RasterLine {
    int32_t y;              /* 0: row number on the page, from 0 */
    int32_t reserved;       /* 4: not read */
    RasterPlane planes[5];  /* 8 + 16 * i */
} RasterLine;

/* One piece of printer stream: `length` bytes at `data`. */
typedef struct OutputItem {
    const uint8_t* data;    /* 0 */
    uint32_t length;        /* 8 */
    uint32_t reserved;      /* 12: zero */
} OutputItem;

/* The output of one call: `count` pieces, to be sent in order. */
typedef struct OutputList {
    int16_t count;          /* 0: number of valid items (at most 108) */
    uint8_t reserved[6];    /* 2: zero */
    OutputItem* items;      /* 8 */
} OutputList;

#define INKBAND_PRINT_PARAMS_SIZE 480
#define INKBAND_MAX_OUTPUT_ITEMS  108

/* ---- Working exports ---------------------------------------------------- */

/*
 * Creates a context and stores it in *handleVar.
 * Returns 512 on success. Returns -32256 when handleVar is NULL (nothing is
 * written) or when an allocation fails (*handleVar is then NULL and nothing
 * stays allocated).
 * Null: handleVar.
 */
INKBAND_API int32_t OutputOpen(OutputContext** handleVar);

/*
 * States the print mode of the job; allowed once, right after OutputOpen.
 * `size` must be 480 (sizeof(PrintParams)).
 * Returns 0; -128 when there is no context, `size` is not 480 or the mode is
 * not one of the 162 usable modes; -1 when called a second time.
 * With params->directFlag == 1 the context switches to the direct-mode call
 * sequence before anything else is tested, and stays switched even if this
 * call then fails (a later OutputInitTwo then returns -1).
 * Null: *handleVar (-128). Not handleVar, not params.
 */
INKBAND_API int16_t OutputInitTwo(OutputContext** handleVar,
                                  const PrintParams* params, uint16_t size);

/*
 * Sets up one page for the mode that params selects, with params->lineWidth
 * pixels per row. Allowed after OutputInitTwo and after the completion of a
 * page's flush (or, in direct mode, of a feed).
 * Returns 0; -128 when there is no context, the mode is not usable or
 * lineWidth is negative (nothing changed); -108 when an allocation failed
 * (the call sequence does not advance; a retry releases the failed attempt's
 * buffers first); -256 / -1 when not allowed now.
 * Null: *handleVar (-128). Not handleVar, not params.
 */
INKBAND_API int16_t OutputInitPart(OutputContext** handleVar,
                                   const PrintParams* params);

/*
 * Takes one raster row and stores in *out the list of stream pieces this row
 * produces (often none: a block is sent once it is complete). The first row of
 * a page also yields the page header. Must be followed by OutputCompleteThree.
 * Returns 0; -128 when there is no context or the row is refused; -108 when a
 * command buffer could not be allocated; -256 / -1 when not allowed now.
 * A refused row leaves the context, *out and the host's row untouched, and the
 * page goes on with the next good row. Rows are refused when:
 *   - y is negative or not greater than the previous row's y on this page;
 *   - a plane with data has a negative width, start or rightMargin,
 *     rightMargin above width, or width above the page's lineWidth (ink set 6
 *     also: start beyond width - rightMargin);
 *   - its records would overflow a raster block (65,535 bytes of records);
 *   - the raster skips it implies would need more than 108 output items.
 * Null: *handleVar (-128); a plane's data (a blank plane). Not handleVar, row
 * or out.
 */
INKBAND_API int16_t OutputProduceThree(OutputContext** handleVar,
                                       RasterLine* row, OutputList** out);

/*
 * Ends the page's raster: completes and sends the last block (and the page
 * header if the page had no row). In direct mode a form feed (0x0C) follows.
 * Must be followed by OutputCompleteThree, which releases the page's buffers.
 * Returns 0; -128 when there is no context; -108 when a command buffer could
 * not be allocated; -256 / -1 when not allowed now.
 * Null: *handleVar (-128). Not handleVar or out.
 */
INKBAND_API int16_t OutputFlushThree(OutputContext** handleVar,
                                     OutputList** out);

/*
 * Direct mode only: ends a page at row position `value`. Queues the page header
 * and, when `value` lies beyond the block being built, completes and sends that
 * block. Must be followed by OutputCompleteThree.
 * Returns 0; -128 when there is no context or the context is not in direct
 * mode; -108 when a command buffer could not be allocated; -1 in the standard
 * call sequence; -256 when not allowed now.
 * Null: *handleVar (-128). Not handleVar or out.
 */
INKBAND_API int16_t OutputFormFeedThree(OutputContext** handleVar,
                                        OutputList** out, int32_t value);

/*
 * Tells the module that the host has taken every piece of the last output
 * list. Finishes that operation's bookkeeping and recycles its buffers; after
 * a flush it releases the page's buffers.
 * Returns 0; -128 when there is no context; -256 / -1 when not allowed now.
 * Null: *handleVar (-128). Not handleVar.
 */
INKBAND_API int16_t OutputCompleteThree(OutputContext** handleVar);

/*
 * Releases the context and everything it owns, in any state, and stores NULL
 * in *handleVar. Does nothing when *handleVar is NULL.
 * Null: handleVar and *handleVar (nothing is done).
 */
INKBAND_API void OutputClose(OutputContext** handleVar);

/* ---- Legacy exports ----------------------------------------------------- */

/*
 * Entries of an older interface. They ignore their arguments, touch nothing
 * and always return -128 (as a 32-bit value). All six are one function.
 * They take no pointers.
 */
INKBAND_API int32_t OutputInit(void);
INKBAND_API int32_t OutputProduce(void);
INKBAND_API int32_t OutputProduceTwo(void);
INKBAND_API int32_t OutputFlush(void);
INKBAND_API int32_t OutputFormFeed(void);
INKBAND_API int32_t OutputComplete(void);

/* ---- Layout checks ------------------------------------------------------ */

#ifdef __cplusplus
#  define INKBAND_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#  define INKBAND_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

INKBAND_STATIC_ASSERT(sizeof(PrintParams) == 480, "PrintParams is 480 bytes");
INKBAND_STATIC_ASSERT(offsetof(PrintParams, classCode) == 0x02, "classCode");
INKBAND_STATIC_ASSERT(offsetof(PrintParams, selectorD) == 0x10, "selectorD");
INKBAND_STATIC_ASSERT(offsetof(PrintParams, directFlag) == 0x1A, "directFlag");
INKBAND_STATIC_ASSERT(offsetof(PrintParams, levelCode) == 0x5E, "levelCode");
INKBAND_STATIC_ASSERT(offsetof(PrintParams, selectorC) == 0x68, "selectorC");
INKBAND_STATIC_ASSERT(offsetof(PrintParams, selectorB) == 0x6A, "selectorB");
INKBAND_STATIC_ASSERT(offsetof(PrintParams, selectorA) == 0x6C, "selectorA");
INKBAND_STATIC_ASSERT(offsetof(PrintParams, lineWidth) == 0x80, "lineWidth");

#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu /* the layouts below are those of 64-bit hosts */
INKBAND_STATIC_ASSERT(sizeof(RasterPlane) == 16, "RasterPlane is 16 bytes");
INKBAND_STATIC_ASSERT(offsetof(RasterPlane, width) == 8, "width");
INKBAND_STATIC_ASSERT(offsetof(RasterPlane, start) == 10, "start");
INKBAND_STATIC_ASSERT(offsetof(RasterPlane, rightMargin) == 12, "rightMargin");
INKBAND_STATIC_ASSERT(offsetof(RasterLine, planes) == 8, "planes");
INKBAND_STATIC_ASSERT(sizeof(RasterLine) == 8 + 16 * 5, "RasterLine");
INKBAND_STATIC_ASSERT(sizeof(OutputItem) == 16, "OutputItem is 16 bytes");
INKBAND_STATIC_ASSERT(offsetof(OutputItem, length) == 8, "length");
INKBAND_STATIC_ASSERT(sizeof(OutputList) == 16, "OutputList is 16 bytes");
INKBAND_STATIC_ASSERT(offsetof(OutputList, items) == 8, "items");
#endif

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* INKBAND_OUTPUT_H */
