/* A downstream program, built against an installed inkband: prints one page
   with a black bar and writes the stream to the file named on its command line. */
#include <inkband/output.h>
#include <stdio.h>
#include <string.h>

static int write_list(FILE* out, const OutputList* list) {
    uint16_t i;
    for (i = 0; i < list->count; ++i)
        if (fwrite(list->items[i].data, 1, list->items[i].length, out) != list->items[i].length)
            return 0;
    return 1;
}

int main(int argc, char** argv) {
    OutputContext* ctx = NULL;
    PrintParams params;
    RasterLine row;
    OutputList* list = NULL;
    uint8_t ink[8];
    FILE* out;
    int16_t y;
    int ok = 1;

    if (argc != 2) {
        fprintf(stderr, "usage: downstream OUT.prn\n");
        return 2;
    }
    printf("inkband %s (%d)\n", INKBAND_VERSION_STRING, INKBAND_VERSION_NUMBER);
    out = fopen(argv[1], "wb");
    if (!out) return 1;
    memset(&params, 0, sizeof params);
    params.selectorC = 1; /* ink set 1, one bit per pixel */
    params.levelCode = 15;
    params.lineWidth = 64;
    memset(ink, 0xFF, sizeof ink);
    ok = OutputOpen(&ctx) == INKBAND_OPEN_OK && OutputInitTwo(&ctx, &params, (uint16_t)sizeof params) == INKBAND_OK &&
         OutputInitPart(&ctx, &params) == INKBAND_OK;
    for (y = 0; ok && y < 16; ++y) {
        memset(&row, 0, sizeof row);
        row.y = y;
        row.planes[3].data = ink; /* K */
        row.planes[3].width = 64;
        ok = OutputProduceThree(&ctx, &row, &list) == INKBAND_OK && write_list(out, list) &&
             OutputCompleteThree(&ctx) == INKBAND_OK;
    }
    ok = ok && OutputFlushThree(&ctx, &list) == INKBAND_OK && write_list(out, list) &&
         OutputCompleteThree(&ctx) == INKBAND_OK;
    OutputClose(&ctx);
    if (fclose(out) != 0) ok = 0;
    if (!ok) fprintf(stderr, "downstream: the job failed\n");
    return ok ? 0 : 1;
}
