/* The PROJ functions libgeotiff links into the Windows DLL. They serve its
 * database lookups (GTIFValueNameEx, GTIFGetDefn), which the module never
 * calls; here every lookup finds nothing, as libgeotiff's own answer is
 * when it has no database. */
#include <proj.h>

PJ_CONTEXT* proj_context_create(void) { return 0; }

PJ_CONTEXT* proj_context_destroy(PJ_CONTEXT* ctx) {
  (void)ctx;
  return 0;
}

PJ* proj_create_from_database(PJ_CONTEXT* ctx, const char* auth_name, const char* code,
                              PJ_CATEGORY category, int usePROJAlternativeGridNames,
                              const char* const* options) {
  (void)ctx, (void)auth_name, (void)code, (void)category, (void)usePROJAlternativeGridNames,
      (void)options;
  return 0;
}

const char* proj_get_name(const PJ* obj) {
  (void)obj;
  return 0;
}

PJ* proj_destroy(PJ* P) {
  (void)P;
  return 0;
}

int proj_uom_get_info_from_database(PJ_CONTEXT* ctx, const char* auth_name, const char* code,
                                    const char** out_name, double* out_conv_factor,
                                    const char** out_category) {
  (void)ctx, (void)auth_name, (void)code, (void)out_name, (void)out_conv_factor, (void)out_category;
  return 0;
}
