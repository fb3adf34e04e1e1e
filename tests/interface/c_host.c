/* A C host: the public header compiles as C11 and a whole page prints through
   the shared library. */
#include <inkband/output.h>
#include <stdio.h>
#include <string.h>

/* Refusals and a missing context share the value hosts have always seen. */
_Static_assert(INKBAND_REFUSED == -128 && INKBAND_NO_CONTEXT == -128, "-128");

#define CHECK(cond)                                                   \
    do {                                                              \
        if (!(cond)) {                                                \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            return 1;                                                 \
        }                                                             \
    } while (0)

int main(void) {
    OutputContext* ctx = NULL;
    PrintParams params;
    memset(&params, 0, sizeof params);
    params.selectorC = 1;
    params.levelCode = 15;
    params.lineWidth = 64;
    CHECK(OutputOpen(&ctx) == INKBAND_OPEN_OK);
    CHECK(OutputInitTwo(&ctx, &params, (uint16_t)sizeof params) == INKBAND_OK);
    CHECK(OutputInitPart(&ctx, &params) == INKBAND_OK);

    uint8_t ink[8] = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0x01};
    RasterLine row;
    memset(&row, 0, sizeof row);
    row.y = 3;
    row.planes[3].data = ink; /* K of ink set 1 */
    row.planes[3].width = 64;
    OutputList* list = NULL;
    CHECK(OutputProduceThree(&ctx, &row, &list) == INKBAND_OK);
    CHECK(list != NULL && list->count == 1 && list->items[0].length == 12); /* page header */
    CHECK(OutputCompleteThree(&ctx) == INKBAND_OK);
    CHECK(OutputFlushThree(&ctx, &list) == INKBAND_OK);
    CHECK(list->count == 2); /* ESC ( L "K", then the K block */
    CHECK(memcmp(list->items[0].data, "\x1b(L\x01\x00K", 6) == 0);
    CHECK(OutputCompleteThree(&ctx) == INKBAND_OK);
    OutputClose(&ctx);
    CHECK(ctx == NULL);
    CHECK(OutputInit() == -128 && OutputComplete() == -128);
    printf("C host printed a page\n");
    return 0;
}
