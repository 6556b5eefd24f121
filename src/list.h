// Growable array of pointers, always terminated by an empty entry so that
// callers can walk `items` until nullptr as well as up to `count`.
#pragma once

struct ptr_list {
    void **items;
    unsigned capacity;
    unsigned count;
};

using list_elem_free_fn = void (*)(void *elem);

void list_ensure_size(ptr_list *list, unsigned min_size);
unsigned list_push(ptr_list *list, void *p);
void list_push_all(ptr_list *list, void **p);
void list_remove(ptr_list *list, unsigned idx, list_elem_free_fn elem_free);
void list_clear(ptr_list *list, list_elem_free_fn elem_free);
void list_free_elems(ptr_list *list, list_elem_free_fn elem_free);
