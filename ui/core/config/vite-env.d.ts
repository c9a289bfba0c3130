/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_API_BASE_URL?: string;
  readonly VITE_WEBSITE_URL?: string;
  readonly VITE_PRODUCT_NAME?: string;
  readonly VITE_APP_VERSION?: string;
  readonly VITE_EMAIL_DOMAIN?: string;
  readonly VITE_IDP_DOMAIN?: string;
  readonly VITE_IDP_CLIENT_ID?: string;
  readonly VITE_IDP_AUDIENCE?: string;
  readonly VITE_IDP_REDIRECT_URI?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
