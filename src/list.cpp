// Growable pointer array. The entry after the last element is kept empty so
// that `items` can be walked like a NULL-terminated array.
#include "list.h"

#include <cstdlib>
#include <cstring>

#include "logger.h"

void list_ensure_size(ptr_list *list, unsigned min_size)
{
    if (list->items && list->capacity >= min_size) {
        return;
    }
    if (min_size == 0) {
        return; // no storage is needed for nothing, not even the terminator
    }
    void **items = static_cast<void **>(realloc(list->items, sizeof(*list->items) * min_size));
    if (!items) {
        FATAL_REALLOC("list_ensure_size");
    }
    list->items = items;
    list->capacity = min_size;
    if (list->count < min_size) {
        list->items[list->count] = nullptr;
    }
}

unsigned list_push(ptr_list *list, void *p)
{
    // Grow while one free entry remains for the terminator.
    if (list->count + 1 >= list->capacity) {
        list_ensure_size(list, list->capacity < 8 ? 8 : list->capacity * 3 / 2);
    }
    list->items[list->count++] = p;
    list->items[list->count] = nullptr;
    return list->count;
}

void list_push_all(ptr_list *list, void **p)
{
    for (; p && *p; ++p) {
        list_push(list, *p);
    }
}

void list_remove(ptr_list *list, unsigned idx, list_elem_free_fn elem_free)
{
    if (idx >= list->count) {
        return;
    }
    if (elem_free) {
        elem_free(list->items[idx]);
    }
    list->count--;
    // moving count - idx entries also brings the terminator down
    memmove(&list->items[idx], &list->items[idx + 1], sizeof(*list->items) * (list->count - idx + 1));
}

void list_clear(ptr_list *list, list_elem_free_fn elem_free)
{
    if (elem_free) {
        for (unsigned i = 0; i < list->count; ++i) {
            elem_free(list->items[i]);
        }
    }
    list->count = 0;
    if (list->items) {
        list->items[0] = nullptr;
    }
}

void list_free_elems(ptr_list *list, list_elem_free_fn elem_free)
{
    list_clear(list, elem_free);
    free(list->items);
    list->items = nullptr;
    list->capacity = 0;
}
