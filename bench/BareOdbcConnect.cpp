// The yardstick of karvath-check's start: a bare C++ program that connects
// with the same driver ("SQL Server", FreeTDS) through unixODBC's wide
// functions and does nothing else. argv[1]: "host,port".
#include <sql.h>
#include <sqlext.h>

#include <string>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string text = std::string("DRIVER={SQL Server};SERVER=") + argv[1] +
                             ";UID=sa;PWD=Karvath#2026;DATABASE=master;";
    std::u16string wide(text.begin(), text.end());
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(5), 0);
    const SQLRETURN rc = SQLDriverConnectW(dbc, nullptr, reinterpret_cast<SQLWCHAR*>(wide.data()),
                                           static_cast<SQLSMALLINT>(wide.size()), nullptr, 0,
                                           nullptr, SQL_DRIVER_NOPROMPT);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return SQL_SUCCEEDED(rc) ? 0 : 1;
}
